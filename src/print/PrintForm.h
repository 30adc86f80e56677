#pragma once
// "Print Settings": printer, margins, orientation, content and font of the report, and the
// Print button that produces it.
#include <QDialog>
#include <QFont>
#include <QPrinter>
#include <functional>

#include "print/PrintPreferences.h"
#include "print/Report.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qel {

// The platform dialogs the form opens. Tests put their own in; an empty member means the
// real dialog.
struct PrintFormHooks {
    std::function<bool(QPrinter &, QWidget *parent)> printerSetup; // true: accepted
    std::function<bool(QFont &, QWidget *parent)> fontDialog;      // true: font chosen
    std::function<void(QWidget *parent, const QString &caption, const QString &text)> errorBox;
    std::function<QString(QWidget *parent)> pdfFileName; // where a report to PDF goes
};
void SetPrintFormHooks(PrintFormHooks hooks);

// Which printer is selected: a queue by name, or a PDF file.
struct PrinterChoice {
    QPrinter::OutputFormat format = QPrinter::NativeFormat;
    QString name;
    QString file;

    static PrinterChoice Of(const QPrinter &printer);
    void ApplyTo(QPrinter &printer) const;
    bool operator==(const PrinterChoice &) const = default;
};

// The selected printer's name, or for a PDF target its file name ("PDF file" before one
// is chosen).
QString PrinterName(const QPrinter &printer);

// The font dialog answers OK with the font it resolved: on a machine without the stored face
// that is a substitute. Unless the user changed something, the font stays the one asked for.
QFont ChosenReportFont(const QFont &shown, const QFont &returned);

class TPrintForm : public QDialog {
    Q_OBJECT
public:
    // source gives the report's content at the moment Print is pressed.
    using ReportSource = std::function<ReportInput()>;
    TPrintForm(QPrinter &printer, PrintPreferences &prefs, ReportSource source,
               QWidget *parent = nullptr);
    ~TPrintForm() override;

    QLabel *Label1, *PrinterNameLabel;
    QGroupBox *LabelSetupBox;
    QLineEdit *LeftMarginEdit, *RightMarginEdit, *TopMarginEdit, *BottomMarginEdit;
    QGroupBox *OrientationRadioGroup;
    QRadioButton *PortraitRadio, *LandscapeRadio;
    QCheckBox *PrintDecoderSettingCheckBox, *PrintUsersCheckBox, *PrintBlankCodesCheckBox;
    QPushButton *PrintButton, *SelectPrinterButton, *FontButton, *CancelButton;

    QFont reportFont() const { return font_; }
    bool printed() const { return printed_; }
    // What the last Print attempt laid out (for checks of the printed pages).
    const ReportLayout &lastLayout() const { return lastLayout_; }

    void SelectPrinterButtonClick();
    void FontButtonClick();
    void PrintUsersCheckBoxClick();
    void PrintButtonClick();

    // Margin field rules, shared by the four fields.
    void MarginEditEnter(QLineEdit *edit);
    void MarginEditRecordCaret(QLineEdit *edit); // key down/up, mouse down/up/move
    void MarginEditChange(QLineEdit *edit);
    void MarginEditExit(QLineEdit *edit);
    bool MarginEditKeyPress(const QString &typed); // false: the character is dropped

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void UpdatePrinterNameLabel();
    bool ChoosePdfFile();
    QLineEdit *addMarginRow(const char *name, const QString &caption, int y);

    QPrinter &printer_;
    PrintPreferences &prefs_;
    ReportSource source_;
    QFont font_;
    PrinterChoice printerAtOpening_;
    bool printed_ = false;
    bool closed_ = false;
    bool askPdfFile_ = false; // the last report to a file failed: ask for the file again
    ReportLayout lastLayout_;

    // The margin field being edited: its last accepted text and selection.
    struct Accepted {
        QString text;
        int selStart = 0;
        int selLength = 0;
    } accepted_;
    bool restoring_ = false;
};

} // namespace qel
