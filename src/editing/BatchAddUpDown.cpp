/*
 * Keeps one number in two places, a spinner's position and a short text edit, and carries changes
 * between them. Typed text reaches the spinner through EditChange, which clamps it and writes the
 * result back; Up and Down in the edit work out a wrapped value and set both. The arrow buttons
 * change the position alone, so whoever owns the pair has to call ShowPosition afterwards. The
 * spinner must exist before the edit gets any text.
 */
#include "editing/BatchAddUpDown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qel {

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    // Neither the spinner nor its buttons take focus, so a click on an arrow does not make the
    // edit lose it.
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("Up"));
    down_->setObjectName(QStringLiteral("Down"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setIconSize(QSize(7, 5));
        layout->addWidget(b);
        connect(b, &QToolButton::released, this, &UpDown::MouseUp);
    }
    // The step comes on press, after MouseDown, so a directly connected slot still reads the old
    // position.
    connect(up_, &QToolButton::pressed, this, [this] {
        emit MouseDown();
        Step(1);
    });
    connect(down_, &QToolButton::pressed, this, [this] {
        emit MouseDown();
        Step(-1);
    });
}

void UpDown::SetRange(int min, int max)
{
    min_ = min;
    // A maximum below the minimum is raised to it, since std::clamp needs ordered bounds.
    max_ = std::max(min, max);
    SetPosition(position_);
}

void UpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void UpDown::Step(int delta)
{
    int p = position_ + delta;
    if (p > max_)
        p = min_;
    else if (p < min_)
        p = max_;
    position_ = p;
}

bool IsDialogKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
           key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

NumberEdit::NumberEdit(UpDown *upDown, bool keepEmpty, QWidget *parent)
    : QLineEdit(parent), upDown_(upDown), keepEmpty_(keepEmpty)
{
    setMaxLength(3);
    connect(this, &QLineEdit::textChanged, this, &NumberEdit::EditChange);
}

int NumberEdit::Value() const
{
    bool ok = false;
    const int v = text().toInt(&ok);
    return ok ? v : 0;
}

void NumberEdit::EditChange()
{
    if (changing_)
        return;
    // The setText below fires textChanged and re-enters this method; the flag stops that. With a
    // range of 1 to 50, typing 75 gives position 50 and text 50, while an emptied keepEmpty field
    // gives position 1 and stays blank.
    changing_ = true;
    upDown_->SetPosition(Value());
    const QString shown = QString::number(upDown_->Position());
    // Out of range becomes the bound; leading zeros go.
    if ((!keepEmpty_ || !text().isEmpty()) && text() != shown)
        setText(shown);
    changing_ = false;
}

void NumberEdit::ShowPosition()
{
    const QString shown = QString::number(upDown_->Position());
    if (text() != shown)
        setText(shown);
}

void NumberEdit::RecordSelection()
{
    if (!OnRecordSelection)
        return;
    const int length = static_cast<int>(selectedText().size());
    OnRecordSelection(length ? selectionStart() : cursorPosition(), length);
}

void NumberEdit::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (IsDialogKey(key)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // Key down: Up and Down step the spinner with wrap-around; every key shows its position.
    int v = upDown_->Position();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
    if (key == Qt::Key_Up && !text().isEmpty())
        v = v + 1 > upDown_->Max() ? upDown_->Min() : v + 1;
    else if (key == Qt::Key_Down)
        v = v - 1 < upDown_->Min() ? upDown_->Max() : v - 1;
    if (text() != QString::number(v))
        setText(QString::number(v));
    // Needed besides setText: when the text already equals v, no change signal moves the spinner.
    upDown_->SetPosition(v);
    if (arrow) {
        e->accept();
        return;
    }
    // Characters: digits and the erase-back key only.
    const QString t = e->text();
    // isDigit also accepts digits of other scripts, hence the limit of 128. Keys without text,
    // such as Left, pass.
    if (!t.isEmpty() && key != Qt::Key_Backspace && !(t.size() == 1 && t[0].isDigit() && t[0].unicode() < 128)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void NumberEdit::keyReleaseEvent(QKeyEvent *e)
{
    RecordSelection();
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        e->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(e);
}

void NumberEdit::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    RecordSelection();
}

void NumberEdit::mouseMoveEvent(QMouseEvent *e)
{
    QLineEdit::mouseMoveEvent(e);
    RecordSelection();
}

} // namespace qel
