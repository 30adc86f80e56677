/*
 * Shows the print settings dialog for a printer and a set of preferences that belong to the
 * caller. The constructor fills the fields from the preferences, and Print turns the fields, the
 * font and the content from source_ into a ReportJob. Closing runs through done(): after a printed
 * report FormClose copies the fields into the preferences, otherwise it puts back the printer
 * selected at opening. The margin fields pass their events to shared rules that keep the last
 * accepted text and caret in accepted_, so refused input can be undone. The system dialogs go
 * through replaceable hooks.
 */
#include "print/PrintForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "app/FormControls.h"
#include "app/MessageDialog.h"
#include "files/SettingsFile.h"
#include "print/PrintRules.h"
#include "print/ReportPainter.h"

namespace qel {

namespace {

// One set for the whole process, made on first use, so hooks can be put in before any form exists.
PrintFormHooks &Hooks()
{
    static PrintFormHooks hooks;
    return hooks;
}

// A margin field: hands its keys, mouse and focus to the form's shared rules.
class MarginEdit : public QLineEdit {
public:
    MarginEdit(TPrintForm &form, QWidget *parent) : QLineEdit(parent), form_(form) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Recorded before the key acts: if the key leads to a refused text, MarginEditChange
        // restores the caret or selection that was there before it.
        form_.MarginEditRecordCaret(this);
        // A dropped character is accepted here so that it does not travel on to the dialog.
        if (!form_.MarginEditKeyPress(e->text())) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent *e) override
    {
        // The base class goes first, so that what is recorded is the caret as the key left it. The
        // mouse handlers keep the same order.
        QLineEdit::keyReleaseEvent(e);
        form_.MarginEditRecordCaret(this);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        QLineEdit::mousePressEvent(e);
        form_.MarginEditRecordCaret(this);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QLineEdit::mouseReleaseEvent(e);
        form_.MarginEditRecordCaret(this);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        QLineEdit::mouseMoveEvent(e);
        form_.MarginEditRecordCaret(this);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        // Entering with Tab makes the base class select the whole text, so the selection can only
        // be recorded after it.
        QLineEdit::focusInEvent(e);
        form_.MarginEditEnter(this);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        // The exit rule runs first, so an empty field already reads 0 when the base class
        // announces that editing has finished.
        form_.MarginEditExit(this);
        QLineEdit::focusOutEvent(e);
    }

private:
    TPrintForm &form_;
};

// Without a selection selectionStart() is -1, so the caret position stands in: a caret after the
// second character gives start 2 and length 0.
int SelStart(const QLineEdit *e) { return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition(); }
int SelLength(const QLineEdit *e) { return e->hasSelectedText() ? int(e->selectedText().size()) : 0; }

// Without a width the widget takes its natural size, so its text must be set before the call.
// Labels whose text changes later need a fixed size instead.
template <typename W>
W *place(W *w, const char *name, int x, int y, int width = -1, int height = -1)
{
    w->setObjectName(QLatin1String(name));
    if (width < 0) {
        w->adjustSize();
        w->move(x, y);
    } else {
        w->setGeometry(x, y, width, height);
    }
    return w;
}

} // namespace

void SetPrintFormHooks(PrintFormHooks hooks) { Hooks() = std::move(hooks); }

PrinterChoice PrinterChoice::Of(const QPrinter &printer)
{
    PrinterChoice c;
    c.format = printer.outputFormat();
    c.name = printer.printerName();
    c.file = printer.outputFileName();
    return c;
}

void PrinterChoice::ApplyTo(QPrinter &printer) const
{
    // The file name is cleared before the queue is named, because a printer with an output file
    // prints to that file. A native choice without a name has no queue to go back to and takes the
    // PDF branch.
    if (format == QPrinter::NativeFormat && !name.isEmpty()) {
        printer.setOutputFileName(QString());
        printer.setPrinterName(name);
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
}

QString PrinterName(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::NativeFormat)
        return printer.printerName();
    const QString file = printer.outputFileName();
    return file.isEmpty() ? QStringLiteral("PDF file") : QFileInfo(file).fileName();
}

TPrintForm::TPrintForm(QPrinter &printer, PrintPreferences &prefs, ReportSource source,
                       QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      printer_(printer), prefs_(prefs), source_(std::move(source))
{
    setObjectName(QStringLiteral("PrintForm"));
    setWindowTitle(QStringLiteral("Print Settings"));
    form::noMinimiseMaximise(this);
    QFont f(QStringLiteral("MS Sans Serif"));
    // The layout below is in fixed pixels, so the font is sized in pixels too. It is set before
    // the children are made, since they inherit it and place() measures some of them with it.
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(329, 250);

    Label1 = place(new QLabel(QStringLiteral("Print to:"), this), "Label1", 10, 14);
    PrinterNameLabel = place(new QLabel(this), "PrinterNameLabel", 58, 14, 170, 13);
    SelectPrinterButton = place(new QPushButton(QStringLiteral("S&elect Printer"), this),
                                "SelectPrinterButton", 236, 8, 85, 25);

    LabelSetupBox = place(new QGroupBox(QStringLiteral("Page Setup"), this), "LabelSetupBox", 8,
                          40, 313, 166);
    LeftMarginEdit = addMarginRow("LeftMarginEdit", QStringLiteral("&Left Margin"), 22);
    RightMarginEdit = addMarginRow("RightMarginEdit", QStringLiteral("&Right Margin"), 50);
    TopMarginEdit = addMarginRow("TopMarginEdit", QStringLiteral("&Top Margin"), 78);
    BottomMarginEdit = addMarginRow("BottomMarginEdit", QStringLiteral("&Bottom Margin"), 106);

    OrientationRadioGroup = place(new QGroupBox(QStringLiteral("Paper &Orientation"), LabelSetupBox),
                                  "OrientationRadioGroup", 160, 16, 143, 66);
    PortraitRadio = place(new QRadioButton(QStringLiteral("Portrait"), OrientationRadioGroup),
                          "PortraitRadio", 10, 20, 110, 17);
    LandscapeRadio = place(new QRadioButton(QStringLiteral("Landscape"), OrientationRadioGroup),
                           "LandscapeRadio", 10, 40, 110, 17);
    auto *orientation = new QButtonGroup(this);
    orientation->addButton(PortraitRadio, 0);
    orientation->addButton(LandscapeRadio, 1);

    PrintDecoderSettingCheckBox =
        place(new QCheckBox(QStringLiteral("Print Settings and Options"), LabelSetupBox),
              "PrintDecoderSettingCheckBox", 160, 92, 150, 17);
    PrintUsersCheckBox = place(new QCheckBox(QStringLiteral("Print User Codes"), LabelSetupBox),
                               "PrintUsersCheckBox", 160, 114, 150, 17);
    PrintBlankCodesCheckBox =
        place(new QCheckBox(QStringLiteral("Print Blank User Codes"), LabelSetupBox),
              "PrintBlankCodesCheckBox", 160, 136, 150, 17);

    PrintButton = place(new QPushButton(QStringLiteral("&Print"), this), "PrintButton", 8, 216, 75, 25);
    FontButton = place(new QPushButton(QStringLiteral("&Font"), this), "FontButton", 127, 216, 75, 25);
    CancelButton = place(new QPushButton(QStringLiteral("&Cancel"), this), "CancelButton", 246, 216, 75, 25);
    // With autoDefault off, the other buttons do not become the default while they have the focus,
    // so Enter still means Print there.
    PrintButton->setDefault(true);
    FontButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    SelectPrinterButton->setAutoDefault(false);

    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from start to end. The chain is not the creation order: Select Printer is made early but
    // comes after Print.
    setTabOrder(LeftMarginEdit, RightMarginEdit);
    setTabOrder(RightMarginEdit, TopMarginEdit);
    setTabOrder(TopMarginEdit, BottomMarginEdit);
    setTabOrder(BottomMarginEdit, PortraitRadio);
    setTabOrder(PortraitRadio, PrintDecoderSettingCheckBox);
    setTabOrder(PrintDecoderSettingCheckBox, PrintUsersCheckBox);
    setTabOrder(PrintUsersCheckBox, PrintBlankCodesCheckBox);
    setTabOrder(PrintBlankCodesCheckBox, PrintButton);
    setTabOrder(PrintButton, SelectPrinterButton);
    setTabOrder(SelectPrinterButton, FontButton);
    setTabOrder(FontButton, CancelButton);

    connect(PrintButton, &QPushButton::clicked, this, &TPrintForm::PrintButtonClick);
    connect(SelectPrinterButton, &QPushButton::clicked, this, &TPrintForm::SelectPrinterButtonClick);
    connect(FontButton, &QPushButton::clicked, this, &TPrintForm::FontButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is not sent when code sets the box, which is why the constructor enables or disables
    // the blank codes box itself further down.
    connect(PrintUsersCheckBox, &QCheckBox::clicked, this, &TPrintForm::PrintUsersCheckBoxClick);

    // Opening: nothing printed yet; the printer selected now comes back unless a report is.
    printerAtOpening_ = PrinterChoice::Of(printer_);
    // A stored value the field cannot hold (a negative number) shows the default, which is
    // then what prints and what is stored; accepted_ is reset so no field shows another's text.
    for (auto [edit, value] : {std::pair{TopMarginEdit, prefs_.TopMargin},
                               std::pair{BottomMarginEdit, prefs_.BottomMargin},
                               std::pair{LeftMarginEdit, prefs_.LeftMargin},
                               std::pair{RightMarginEdit, prefs_.RightMargin}}) {
        accepted_ = {};
        // The fields are already connected, so this text passes through MarginEditChange like
        // typed text.
        edit->setText(QString::number(ShownMarginValue(value)));
    }
    (prefs_.Portrait == 1 ? PortraitRadio : LandscapeRadio)->setChecked(true);
    PrintDecoderSettingCheckBox->setChecked(prefs_.PrintDecoderSettings != 0);
    PrintUsersCheckBox->setChecked(prefs_.PrintUserCodes != 0);
    PrintBlankCodesCheckBox->setChecked(prefs_.PrintBlankCodes != 0);
    PrintBlankCodesCheckBox->setEnabled(PrintUsersCheckBox->isChecked());
    // A working copy: the font dialog changes font_ alone, and the preferences get it only after a
    // report was printed.
    font_ = ReportFont(prefs_);
    UpdatePrinterNameLabel();

    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Centred on the free area of the screen, not on the parent. With a free area of 1920 x
        // 1040 at 0,0 the centre is 959,519, and taking off 164,125 puts the window at 795,394.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TPrintForm::~TPrintForm()
{
    // Hiding moves the focus out of a margin field, whose exit rule needs the whole form:
    // let that happen now rather than in the base class's destructor.
    hide();
}

// Builds one row: field, caption and unit. The other two names come from the field's name:
// "LeftMarginEdit" gives "LeftMarginLabel" and "LeftMmLabel".
QLineEdit *TPrintForm::addMarginRow(const char *name, const QString &caption, int y)
{
    auto *edit = place(new MarginEdit(*this, LabelSetupBox), name, 86, y, 45, 21);
    edit->setMaxLength(5);
    // At 8 rather than 12: "Bottom Margin" in the substitute font would touch its field.
    auto *label = place(new QLabel(caption, LabelSetupBox),
                        (QByteArray(name).replace("Edit", "Label")).constData(), 8, y + 4);
    // The buddy makes the caption's & key, such as Alt+L, move the focus to the field.
    label->setBuddy(edit);
    place(new QLabel(QStringLiteral("mm"), LabelSetupBox),
          (QByteArray(name).replace("MarginEdit", "MmLabel")).constData(), 136, y + 4);
    // textChanged also reports pasted text and text set by code, so nothing enters a field without
    // passing the rule, whatever the key filter lets through.
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { MarginEditChange(edit); });
    return edit;
}

void TPrintForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TPrintForm::FormShow() { UpdatePrinterNameLabel(); }

// The label does not follow the printer by itself: call this after each change of printer_ made in
// the form.
void TPrintForm::UpdatePrinterNameLabel()
{
    PrinterNameLabel->setText(
        QString::fromStdString(PrinterLabelText(PrinterName(printer_).toStdString())));
}

void TPrintForm::SelectPrinterButtonClick()
{
    // The dialog works on the caller's printer itself, so a new choice holds at once. FormClose
    // takes it back if no report is printed.
    if (Hooks().printerSetup) {
        Hooks().printerSetup(printer_, this);
    } else {
        QPrintDialog dialog(&printer_, this);
        dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
        // The report always prints whole, once: no page range or copies to offer.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        // Here the dialog only selects the printer; printing is the form's Print button.
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        // Where the system supplies the print dialog there is no Qt button box to find, so both
        // pointers are checked.
        if (auto *box = dialog.findChild<QDialogButtonBox *>())
            if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
        dialog.exec();
    }
    UpdatePrinterNameLabel();
}

QFont ChosenReportFont(const QFont &shown, const QFont &returned)
{
    // QFontInfo tells which face really stands in for the one asked for. If "MS Sans Serif" 10 pt
    // resolves to "DejaVu Sans", an answer of "DejaVu Sans" 10 pt with the same styles keeps "MS
    // Sans Serif"; at 12 pt the returned font is taken, its face included.
    const QFontInfo resolved(shown);
    const bool sameFace = returned.family() == shown.family() || returned.family() == resolved.family();
    const bool unchanged = sameFace && returned.pointSize() == shown.pointSize() &&
                           returned.bold() == shown.bold() && returned.italic() == shown.italic() &&
                           returned.underline() == shown.underline() &&
                           returned.strikeOut() == shown.strikeOut();
    return unchanged ? shown : returned;
}

void TPrintForm::FontButtonClick()
{
    // The dialog gets a copy, so a cancelled one leaves font_ as it was even if the hook changed
    // its argument.
    QFont f = font_;
    bool ok = false;
    if (Hooks().fontDialog)
        ok = Hooks().fontDialog(f, this);
    else
        f = QFontDialog::getFont(&ok, font_, this);
    if (ok)
        font_ = ChosenReportFont(font_, f);
}

void TPrintForm::PrintUsersCheckBoxClick()
{
    // Only the enabling changes. The tick stays, and is there again when user codes are switched
    // back on.
    PrintBlankCodesCheckBox->setEnabled(PrintUsersCheckBox->isChecked());
}

void TPrintForm::PrintButtonClick()
{
    ReportJob job;
    // This replaces the whole input, so the options from the check boxes must be set after it.
    job.input = source_();
    job.input.options.settings = PrintDecoderSettingCheckBox->isChecked();
    job.input.options.users = PrintUsersCheckBox->isChecked();
    job.input.options.blankCodes = PrintBlankCodesCheckBox->isChecked();
    // Enter can print while a margin field is still empty: that margin is 0, as on leaving it.
    auto mm = [](const QLineEdit *e) { return ParseMarginText(e->text().toStdString()).value_or(0.0); };
    // Filled by position: top, bottom, left, right, which is not the order of the fields on the
    // form.
    job.margins = {mm(TopMarginEdit), mm(BottomMarginEdit), mm(LeftMarginEdit), mm(RightMarginEdit)};
    job.portrait = PortraitRadio->isChecked();
    job.font = font_;

    auto error = [this](PrintOutcome outcome) {
        const QString caption = QString::fromLatin1(ReportErrorCaption);
        const QString text = PrintOutcomeText(outcome, printer_.outputFileName());
        if (Hooks().errorBox)
            Hooks().errorBox(this, caption, text);
        else
            QMessageBox::critical(this, caption, text);
    };

    // A report to PDF needs a file that may be written; without one there is nothing to
    // print to yet.
    const bool toFile = printer_.outputFormat() == QPrinter::PdfFormat;
    // With both contents switched off no file is asked for, and PrintReport is left to give the
    // outcome. Returning here keeps the form open with nothing stored.
    if (toFile && (job.input.options.settings || job.input.options.users) && !ChoosePdfFile())
        return;

    const PrintOutcome outcome = PrintReport(printer_, job, &lastLayout_);
    if (outcome != PrintOutcome::Printed) {
        // A file that could not be written is asked for again at the next Print.
        if (toFile && (outcome == PrintOutcome::NotStarted || outcome == PrintOutcome::NotWritten))
            askPdfFile_ = true;
        error(outcome);
        return;
    }
    // Must be set before accept(), which runs done() and FormClose at once: otherwise the printer
    // would be put back and the preferences would not be stored.
    printed_ = true;
    accept();
}

// Settles the output file before a PDF report. A name already on the printer is used again without
// the file dialog unless the last write failed. False means the user backed out, and printer_ is
// then unchanged.
bool TPrintForm::ChoosePdfFile()
{
    QString file = printer_.outputFileName();
    if (file.isEmpty() || askPdfFile_) {
        // The dialog's own overwrite question is off because it would test the name before the
        // extension rule has been applied. The question below tests the final name.
        file = Hooks().pdfFileName
                   ? Hooks().pdfFileName(this)
                   : QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF"), file,
                                                  QStringLiteral("PDF files (*.pdf)"), nullptr,
                                                  QFileDialog::DontConfirmOverwrite);
        if (file.isEmpty())
            return false;
        // The extension rule of the save dialogs.
        file = QString::fromStdString(WithExtension(file.toStdString(), ".pdf"));
    }
    // Every report to an existing file asks first, a second one from the same dialog too.
    if (QFileInfo::exists(file) &&
        ShowMessageDialog(QStringLiteral("Warning"), QStringLiteral("Overwrite existing file?"),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 1) != 1)
        return false;
    printer_.setOutputFileName(file);
    askPdfFile_ = false;
    UpdatePrinterNameLabel();
    return true;
}

// Print, Cancel, Escape and the window's close button all end here. closed_ lets FormClose run
// once and is not reset, so each opening needs a new form.
void TPrintForm::done(int result)
{
    if (!closed_) {
        closed_ = true;
        // Runs before the base class hides the form and ends exec(), so the caller finds the
        // printer and preferences settled when exec() returns.
        FormClose();
    }
    QDialog::done(result);
}

void TPrintForm::FormClose()
{
    // A failed report counts as not printed: leaving the form after one gives back the old printer
    // and drops the edits.
    if (!printed_) {
        printerAtOpening_.ApplyTo(printer_);
        return;
    }
    // This changes the preferences in memory only; PrintCommands::SavePreferences writes them to
    // the store.
    prefs_.TopMargin = StoredMarginValue(TopMarginEdit->text().toStdString());
    prefs_.BottomMargin = StoredMarginValue(BottomMarginEdit->text().toStdString());
    prefs_.LeftMargin = StoredMarginValue(LeftMarginEdit->text().toStdString());
    prefs_.RightMargin = StoredMarginValue(RightMarginEdit->text().toStdString());
    prefs_.Portrait = PortraitRadio->isChecked() ? 1 : 0;
    prefs_.PrintDecoderSettings = PrintDecoderSettingCheckBox->isChecked() ? 1 : 0;
    prefs_.PrintUserCodes = PrintUsersCheckBox->isChecked() ? 1 : 0;
    prefs_.PrintBlankCodes = PrintBlankCodesCheckBox->isChecked() ? 1 : 0;
    StoreReportFont(prefs_, font_);
}

bool TPrintForm::MarginEditKeyPress(const QString &typed)
{
    if (typed.size() != 1)
        return true; // keys without a character (arrows, Delete) are the edit's own
    const char16_t c = typed.at(0).unicode();
    // Backspace (8) is held back from this exit and left to IsMarginKeyChar. Enter passes, so it
    // can still reach the Print button.
    if (c < 0x20 && c != 8)
        return true; // control characters: clipboard shortcuts and the like
    // The range is tested before the cast, which keeps only the low byte: U+0130 would otherwise
    // become 0x30 and pass as the digit 0.
    return c < 0x80 && IsMarginKeyChar(char(c));
}

void TPrintForm::MarginEditEnter(QLineEdit *edit)
{
    // accepted_ is shared by the four fields, so it must be replaced on entry, or a refused text
    // here would bring back the previous field's text.
    accepted_ = {edit->text(), SelStart(edit), SelLength(edit)};
}

void TPrintForm::MarginEditRecordCaret(QLineEdit *edit)
{
    accepted_.selStart = SelStart(edit);
    accepted_.selLength = SelLength(edit);
}

// Undoes a change that gives a refused text. If a paste into "12" with the caret after the 1 is
// refused, the field shows "12" again with the caret in that place.
void TPrintForm::MarginEditChange(QLineEdit *edit)
{
    if (restoring_)
        return;
    if (IsAcceptedMarginText(edit->text().toStdString())) {
        accepted_ = {edit->text(), SelStart(edit), SelLength(edit)};
        return;
    }
    // setText sends textChanged again and so re-enters this method; the flag makes that inner call
    // return at once.
    restoring_ = true;
    edit->setText(accepted_.text);
    // setText leaves the caret at the end, so the selection or caret can only be restored after
    // it.
    if (accepted_.selLength > 0)
        edit->setSelection(accepted_.selStart, accepted_.selLength);
    else
        edit->setCursorPosition(accepted_.selStart);
    restoring_ = false;
}

void TPrintForm::MarginEditExit(QLineEdit *edit)
{
    // Setting the text runs MarginEditChange too, so accepted_ follows the new "0".
    if (edit->text().isEmpty())
        edit->setText(QStringLiteral("0"));
}

} // namespace qel
