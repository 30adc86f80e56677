/*
 * ShowMessageDialog takes one message from start to finish: it splits the captions, builds a
 * TMessageForm, calls prepare and then place, and blocks in exec until a button number comes back.
 * The order matters, because place centres the size that prepare has fixed, and showEvent focuses
 * the default button that prepare chose. The memo breaks its own lines, and both the height and
 * the width of the form follow from that measurement. ButtonClick sets buttonPressed_ and ends the
 * dialog with the button's number; before that, Escape and close requests are refused.
 */
#include "app/MessageDialog.h"

#include "app/FormControls.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>

namespace qel {

namespace {
constexpr int DesignClientWidth = 404;
constexpr int DesignClientHeight = 139;
constexpr int MemoLeft = 80;
constexpr int MemoTop = 20;
// 404 - 80 - 304 leaves a right margin of 20. prepare keeps the difference of 100 between form and
// memo when it narrows the form.
constexpr int MemoDesignWidth = 304;
constexpr int MemoDesignHeight = 40;
constexpr int CheckBoxHeight = 17;
// Puts the leftmost button 19 pixels from the edge: 109 - 90 = 19. Each further button adds
// ButtonStep, so three need 285, and the third again starts at 285 - 90 - 176 = 19.
constexpr int MinWidthOneButton = 109;
constexpr int ButtonStep = 88;

// Holds an empty function until SetMessageDialogResponder assigns one through this reference, so
// callers test it before the call. As a local static it is built on first use, whatever the order
// of static initialisation.
MessageDialogResponder &responder()
{
    static MessageDialogResponder r;
    return r;
}

// CRLF is replaced before the lone CR, or one Windows line break would count as two. Empty text
// gives a list with one empty string, not an empty list, and a final line break leaves an empty
// last entry that callers drop themselves.
QStringList splitLines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}
} // namespace

MessageMemo::MessageMemo(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void MessageMemo::setText(const QString &text)
{
    text_ = text;
    update();
}

namespace {
// Lays out one paragraph at a width; calls visit for each line.
template <typename Visit>
void layoutParagraph(const QString &para, const QFont &font, int width, Visit visit)
{
    QTextLayout layout(para, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, since it decides where this line ends
        // and the next begins. It also has to precede visit, which reads the measured width.
        line.setLineWidth(width);
        visit(layout, line);
    }
    layout.endLayout();
}
} // namespace

QList<qreal> MessageMemo::lineWidths(int width) const
{
    QList<qreal> widths;
    // Just one trailing empty entry goes: "a\n" counts one line, "a\n\n" two, and empty text none.
    QStringList paragraphs = splitLines(text_);
    if (!paragraphs.isEmpty() && paragraphs.last().isEmpty())
        paragraphs.removeLast();
    for (const QString &p : paragraphs) {
        const qsizetype before = widths.size();
        layoutParagraph(p, font(), width,
                        [&](QTextLayout &, QTextLine &line) { widths.append(line.naturalTextWidth()); });
        if (widths.size() == before)
            widths.append(0); // an empty line still takes a line
    }
    return widths;
}

// Breaks lines with the same font and wrap mode as lineWidths, but at the widget's actual width.
// Each row advances by the font height that prepare multiplies by the line count, so the text
// fills the height reserved for it.
void MessageMemo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int lh = QFontMetrics(font()).height();
    int y = 0;
    for (const QString &para : splitLines(text_)) {
        QTextLayout layout(para, font());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += lh;
            ++lines;
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(0, 0));
        // Same rule as in lineWidths: a paragraph that yields no line still takes a row.
        if (lines == 0)
            y += lh;
    }
}

TMessageForm::TMessageForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    setModal(true);
    // No title-bar buttons: no system menu, no close, nothing to minimise or maximise with.
    form::noMinimiseMaximise(this);
    QFont f(QStringLiteral("Tahoma"));
    // In pixels, like the layout constants, so that the text keeps its proportion to them whatever
    // the screen's resolution.
    f.setPixelSize(11);
    setFont(f);
    resize(DesignClientWidth, DesignClientHeight);

    messagePanel_ = new QWidget(this);
    messagePanel_->setObjectName(QStringLiteral("MessagePanel"));
    messagePanel_->setAutoFillBackground(true);
    messagePanel_->setBackgroundRole(QPalette::Base);

    const QStyle::StandardPixmap pix[3] = {QStyle::SP_MessageBoxQuestion,
                                          QStyle::SP_MessageBoxWarning,
                                          QStyle::SP_MessageBoxCritical};
    const char *imageNames[3] = {"QuestionImage", "WarningImage", "ErrorImage"};
    // The three images share one position; prepare shows at most one, and none for icon 0.
    for (int i = 0; i < 3; ++i) {
        images_[i] = new QLabel(messagePanel_);
        images_[i]->setObjectName(QLatin1String(imageNames[i]));
        images_[i]->setGeometry(20, 20, 40, 40);
        images_[i]->setAlignment(Qt::AlignCenter);
        images_[i]->setPixmap(style()->standardIcon(pix[i]).pixmap(32, 32));
        images_[i]->hide();
    }

    memo_ = new MessageMemo(messagePanel_);
    memo_->setObjectName(QStringLiteral("Memo"));
    // lineHeight measures with the form's font, so the memo must use the same one.
    memo_->setFont(font());

    checkBox_ = new QCheckBox(messagePanel_);
    checkBox_->setObjectName(QStringLiteral("CheckBox"));

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("ButtonPanel"));

    const char *captions[3] = {"OK", "Cancel", "Abort"};
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QPushButton(QLatin1String(captions[i]), buttonPanel_);
        buttons_[i]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        // Enter presses the focused button, as Space does; the default button is the one
        // that has the focus when the dialog opens.
        buttons_[i]->setAutoDefault(true);
        // Numbers start at 1 because the number becomes the dialog's result, where 0 is QDialog's
        // own value for a rejected dialog.
        const int result = i + 1;
        connect(buttons_[i], &QPushButton::clicked, this, [this, result] { ButtonClick(result); });
        if (i > 0)
            buttons_[i]->hide();
    }
}

QPushButton *TMessageForm::button(int n) const { return buttons_[n - 1]; }
QLabel *TMessageForm::image(int icon) const { return images_[icon - 1]; }

int TMessageForm::lineHeight() const
{
    // Every line of the memo is one font line high, whatever characters it holds.
    return QFontMetrics(font()).height();
}

void TMessageForm::prepare(const QString &title, const QString &text, const QStringList &captions,
                           int icon, int defaultButton, const QString *checkBoxCaption,
                           bool checkState)
{
    setWindowTitle(title);
    memo_->setText(text);

    int width = DesignClientWidth;
    int height = DesignClientHeight;
    int memoHeight = MemoDesignHeight;

    // Height fit: the wrapped line count at the memo's design width.
    const QList<qreal> widths = memo_->lineWidths(MemoDesignWidth);
    const int lh = lineHeight();
    const int lines = int(widths.size());
    // The height only grows. With 13-pixel lines, three lines (39) fit the design, while five (65)
    // add 25.
    if (lines * lh > MemoDesignHeight) {
        height += lines * lh - MemoDesignHeight;
        memoHeight = lines * lh;
    }

    // Width fit: narrow the dialog (never widen) to the widest displayed line plus 6.
    qreal widest = 0;
    for (qreal w : widths)
        widest = std::max(widest, w);
    // A widest line of 150.2 gives 151 + 6 = 157, so the form shrinks by 147 to 257 and the memo
    // gets 257 - 100 = 157. Every line still fits, and a word that overflowed 304 overflows the
    // narrower width too, so the measured breaks hold.
    const int textWidth = int(std::ceil(widest)) + 6;
    if (MemoDesignWidth > textWidth)
        width -= MemoDesignWidth - textWidth;

    int minWidth = MinWidthOneButton;
    const int count = int(captions.size());
    // Resets to a single button first, so nothing stays visible from an earlier prepare. A caption
    // count outside 1 to 3 keeps that one button, labelled OK.
    for (int i = 0; i < 3; ++i)
        buttons_[i]->setVisible(i == 0);
    if (count >= 1 && count <= 3) {
        if (count == 3) {
            buttons_[2]->setText(captions[2]);
            buttons_[2]->show();
            minWidth += ButtonStep;
        }
        if (count >= 2) {
            buttons_[1]->setText(captions[1]);
            buttons_[1]->show();
            minWidth += ButtonStep;
        }
        buttons_[0]->setText(captions[0]);
    } else {
        buttons_[0]->setText(QStringLiteral("OK"));
    }
    width = std::max(width, minWidth);

    for (int i = 0; i < 3; ++i)
        images_[i]->setVisible(icon == i + 1);

    // Default 3 with two captions becomes 2; zero or a negative number becomes 1.
    int def = defaultButton;
    if (count >= 1 && count <= 3 && def > count)
        def = count;
    defaultButton_ = (def == 2 || def == 3) ? def : 1;
    for (int i = 0; i < 3; ++i)
        buttons_[i]->setDefault(i + 1 == defaultButton_);

    if (checkBoxCaption) {
        checkBox_->setText(*checkBoxCaption);
        checkBox_->setChecked(checkState);
        checkBox_->show();
    } else {
        checkBox_->hide();
        // The check box row is given back, so a short message without one is 139 - 17 = 122 high.
        height -= CheckBoxHeight;
    }

    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The design height is above the outer-size floor already; only the work area caps it.
    height = std::min(height, work.height());
    setFixedSize(width, height);

    // Anchors: the message panel stretches, the button panel sticks to the bottom,
    // the buttons to the right, the memo follows the width only.
    const int buttonPanelHeight = 42;
    messagePanel_->setGeometry(0, 0, width, height - buttonPanelHeight);
    buttonPanel_->setGeometry(0, height - buttonPanelHeight, width, buttonPanelHeight);
    memo_->setGeometry(MemoLeft, MemoTop, width - (DesignClientWidth - MemoDesignWidth), memoHeight);
    checkBox_->setGeometry(MemoLeft, MemoTop + memoHeight + 10, width - 100, CheckBoxHeight);
    // Button 1 is the rightmost: at width 404 the left edges are 314, 226 and 138.
    for (int i = 0; i < 3; ++i)
        buttons_[i]->setGeometry(width - 90 - ButtonStep * i, 8, 75, 25);
}

void TMessageForm::place(const QRect &reference, const QRect &work)
{
    // Before the form is shown its frame may not be known yet, so the client size serves as the
    // minimum.
    const QSize outer = frameGeometry().size().expandedTo(size());
    int left, top;
    if (reference.isValid()) {
        left = reference.left() + (reference.width() - outer.width()) / 2;
        top = reference.top() + (reference.height() - outer.height()) / 2;
    } else {
        left = work.left() + (work.width() - outer.width()) / 2;
        top = work.top() + (work.height() - outer.height()) / 2;
    }
    // QRect::right() is left + width - 1, hence the + 1. On a work area 1024 wide, a 404-wide form
    // centred at 798 would end at 1202 and moves to 620.
    if (left + outer.width() > work.right() + 1)
        left = work.right() + 1 - outer.width();
    // Checked after the right edge so that it wins: a form wider than the work area keeps its left
    // side visible. Top and bottom follow the same order.
    if (left < work.left())
        left = work.left();
    if (top + outer.height() > work.bottom() + 1)
        top = work.bottom() + 1 - outer.height();
    if (top < work.top())
        top = work.top();
    move(left, top);
}

void TMessageForm::ButtonClick(int result)
{
    // Set before done, so that a close event from here on passes the test in closeEvent.
    buttonPressed_ = true;
    done(result);
}

// The base version would end exec with 0, which is no button's number.
void TMessageForm::reject()
{
    // No cancel button: Escape and close requests do nothing until a button is pressed.
}

void TMessageForm::closeEvent(QCloseEvent *event)
{
    if (!buttonPressed_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TMessageForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Some window managers offer a minimise button whatever the window asks for; a minimised
    // message would leave a main window that takes no input and no dialog in sight.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] {
            // Runs from the event loop after the state change has been handled, and is dropped if
            // the form is destroyed first. Only the minimised flag is cleared; other window states
            // stay.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            activateWindow();
        });
}

void TMessageForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    buttons_[defaultButton_ - 1]->setFocus();
}

void SetMessageDialogResponder(MessageDialogResponder r) { responder() = std::move(r); }

int ShowMessageDialog(const QString &title, const QString &text, const QString &buttons, int icon,
                      int defaultButton, const QString *checkBoxCaption, bool *checkState)
{
    // One caption per line; a final line break adds no button, so "Yes\nNo\n" gives two.
    QStringList captions = splitLines(buttons);
    if (!captions.isEmpty() && captions.last().isEmpty() && captions.size() > 1)
        captions.removeLast();

    // Centred on the program's active window; right after a file dialog or another of the
    // program's dialogs has closed no window is active yet, and the main window stands in.
    QWidget *reference = QApplication::activeWindow();
    if (!reference || !reference->isVisible())
        reference = (Main && Main->isVisible()) ? static_cast<QWidget *>(Main) : nullptr;
    TMessageForm form(reference);
    form.prepare(title, text, captions, icon, defaultButton, checkBoxCaption,
                 checkState ? *checkState : false);
    QScreen *scr = reference ? reference->screen() : QGuiApplication::primaryScreen();
    const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
    form.place(reference ? reference->frameGeometry() : QRect(), work);

    if (responder()) {
        // Queued before exec because exec blocks; the timer fires inside its event loop, when the
        // form is already up.
        QTimer::singleShot(0, &form, [&form] {
            if (form.isVisible())
                responder()(form);
        });
    }
    int result = form.exec();
    // A responder may call done with any number; callers still get 1 to 3.
    if (result < 1 || result > 3)
        result = 1;
    // Needs both pointers, and copies the state whichever button was pressed. The form is a local
    // object, so its check box is still there after exec.
    if (checkBoxCaption && checkState)
        *checkState = form.checkBox()->isChecked();
    return result;
}

} // namespace qel
