#pragma once
// The one dialog through which the program reports errors, warns and asks questions.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QCheckBox;
class QWidget;

namespace qel {

enum MessageIcon { IconNone = 0, IconQuestion = 1, IconWarning = 2, IconError = 3 };

// A read-only, borderless, word-wrapping text area. It lays the text out itself so that the
// line count and widths used to size the dialog are exactly what it then paints.
class MessageMemo : public QWidget {
public:
    explicit MessageMemo(QWidget *parent);
    void setText(const QString &text);
    QString text() const { return text_; }
    // Widths of the displayed lines at the given width: each paragraph wrapped at word
    // boundaries; a final empty line is not counted.
    QList<qreal> lineWidths(int width) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString text_;
};

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *parent = nullptr);

    QPushButton *button(int n) const; // 1..3
    MessageMemo *memo() const { return memo_; }
    QCheckBox *checkBox() const { return checkBox_; }
    QLabel *image(int icon) const;    // 1..3
    bool buttonPressed() const { return buttonPressed_; }

    // Lays the dialog out for a message, as the sizing rules demand; exposed for tests.
    void prepare(const QString &title, const QString &text, const QStringList &captions,
                 int icon, int defaultButton, const QString *checkBoxCaption, bool checkState);
    // The reference rectangle is the active window's frame; an empty one centres on the work area.
    void place(const QRect &reference, const QRect &workArea);

    int lineHeight() const;

public slots:
    void reject() override; // Escape closes nothing

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ButtonClick(int result);

    QWidget *messagePanel_;
    QWidget *buttonPanel_;
    MessageMemo *memo_;
    QCheckBox *checkBox_;
    QLabel *images_[3];
    QPushButton *buttons_[3];
    bool buttonPressed_ = false;
    int defaultButton_ = 1;
};

// Shows the dialog modally and returns the pressed button's number (1 = first caption,
// which is the rightmost button). checkState receives the check box's final state.
int ShowMessageDialog(const QString &title, const QString &text, const QString &buttons,
                      int icon, int defaultButton, const QString *checkBoxCaption = nullptr,
                      bool *checkState = nullptr);

// Tests answer dialogs through this: called once the dialog is shown modally; it must press
// a button (or call done) on the form it is given. Production code never sets it.
using MessageDialogResponder = std::function<void(TMessageForm &)>;
void SetMessageDialogResponder(MessageDialogResponder responder);

} // namespace qel
