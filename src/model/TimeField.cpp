#include "model/TimeField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QValidator>

#include "app/AcceptedEditState.h"
#include "app/AppTexts.h"
#include "app/MessageDialog.h"

namespace qel {

namespace {

// Refuses a change (a paste, mostly: keys are filtered before) that would leave anything
// but digits; the edit then keeps its text and selection, as the code fields' filter does.
class TimeTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        return IsTimeText(input.toStdString()) ? Acceptable : Invalid;
    }
};

void setTextIfChanged(QLineEdit *edit, const QString &text)
{
    // Rewriting the same text would move the caret and drop the selection the user is
    // typing over; an unchanged text is left alone.
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// ---- spinner -----------------------------------------------------------------------

TimeUpDown::TimeUpDown(const TimeRange &range, QWidget *parent)
    : QWidget(parent), range_(range), position_(range.Initial)
{
    setFocusPolicy(Qt::NoFocus);
    auto arrow = [this](Qt::ArrowType type, int y, int delta) {
        auto *b = new QToolButton(this);
        b->setArrowType(type);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setGeometry(0, y, 16, 8);
        b->setIconSize(QSize(7, 4));
        connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        return b;
    };
    up_ = arrow(Qt::UpArrow, 0, 1);
    down_ = arrow(Qt::DownArrow, 8, -1);
}

void TimeUpDown::SetPosition(int position)
{
    position_ = ClampTime(range_, position);
}

void TimeUpDown::Step(int delta)
{
    position_ = TimeSpinnerStep(range_, position_, delta);
    if (edit_)
        setTextIfChanged(edit_, QString::number(position_));
}

// ---- edit --------------------------------------------------------------------------

TimeEdit::TimeEdit(const TimeRange &range, QWidget *parent) : QLineEdit(parent), range_(range)
{
    setFrame(false);
    setAcceptDrops(false);
    setValidator(new TimeTextValidator(this));
    connect(this, &QLineEdit::textChanged, this, &TimeEdit::TimeChange);
    setText(QString::number(range_.Initial));
}

int TimeEdit::Position() const
{
    return upDown_ ? upDown_->Position() : qel::TimeChange(range_, text().toLatin1().toStdString()).Position;
}

void TimeEdit::SetPosition(int position)
{
    if (upDown_)
        upDown_->SetPosition(position);
}

void TimeEdit::TimeChange(const QString &text)
{
    const TimeChangeResult r = qel::TimeChange(range_, text.toLatin1().toStdString());
    SetPosition(r.Position);
    if (!r.Text.empty())
        lastGood_ = r.Position;
    setTextIfChanged(this, QString::fromStdString(r.Text));
    setCursorPosition(this->text().size());
}

void TimeEdit::RecordSelection()
{
    EditState.SelStart = hasSelectedText() ? selectionStart() : cursorPosition();
    EditState.SelLength = int(selectedText().size());
}

bool TimeEdit::Exit()
{
    const TimeExitResult r = TimeExitOrRestore(range_, text().toLatin1().toStdString(), lastGood_);
    if (!r.Refused) {
        SetPosition(r.Position);
        return true;
    }
    // Back to the last value shown, so that one value holds everywhere; then the message and
    // the focus back in the field.
    setText(QString::number(r.Position));
    if (!refusing_) {
        refusing_ = true;
        ShowMessageDialog(AppTitle, QString::fromStdString(r.Message), QStringLiteral("OK"), IconError, 1);
        refusing_ = false;
    }
    auto refocus = [this] {
        if (isEnabled() && isVisible() && !hasFocus()) {
            setFocus(Qt::OtherFocusReason);
            selectAll();
        }
    };
    if (isEnabled() && isVisible()) {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    }
    // Left by a click or Tab, the focus change under way ends after this: take the focus
    // back once it has.
    QMetaObject::invokeMethod(this, refocus, Qt::QueuedConnection);
    return false;
}

bool TimeEdit::event(QEvent *e)
{
    // Handled here rather than in keyPressEvent so that Tab, which moves the focus before
    // keyPressEvent would see it, goes through the same key-down rule.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        RecordSelection();
        const TimeKey key = k->key() == Qt::Key_Up     ? TimeKey::Up
                            : k->key() == Qt::Key_Down ? TimeKey::Down
                                                       : TimeKey::Other;
        const TimeKeyResult r = TimeKeyDown(range_, Position(), text().isEmpty(), key);
        if (r.Shows) {
            setTextIfChanged(this, QString::number(r.Value));
            SetPosition(r.Value);
        }
        if (r.Consumed) {
            e->accept();
            return true;
        }
    } else if (e->type() == QEvent::KeyRelease) {
        auto *k = static_cast<QKeyEvent *>(e);
        RecordSelection();
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TimeEdit::keyPressEvent(QKeyEvent *e)
{
    const QString typed = e->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        // Digits only, and no more of them than the field holds.
        bool digits = true;
        for (QChar c : typed)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const qsizetype kept = text().size() - selectedText().size();
        if (!digits || kept + typed.size() > range_.MaxLength) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TimeEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    EditState.Text = text();
    RecordSelection();
}

void TimeEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // Only a move to another control of the window leaves the field: not a menu or another
    // window taking the focus for a while, nor the field being disabled or hidden.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason ||
        !isEnabled() || !isVisible())
        return;
    Exit();
}

void TimeEdit::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    RecordSelection();
}

void TimeEdit::mouseReleaseEvent(QMouseEvent *e)
{
    QLineEdit::mouseReleaseEvent(e);
    RecordSelection();
}

void TimeEdit::mouseMoveEvent(QMouseEvent *e)
{
    QLineEdit::mouseMoveEvent(e);
    RecordSelection();
}

} // namespace qel
