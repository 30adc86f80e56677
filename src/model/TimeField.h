#pragma once
// A time field: a digits-only edit paired with a small wrapping spinner that takes no focus.
// The edit shows the value; the spinner holds the position within the field's range.
#include <QLineEdit>
#include <QWidget>

#include "model/TimeFieldRules.h"

class QToolButton;

namespace qel {

class TimeEdit;

class TimeUpDown : public QWidget {
    Q_OBJECT
public:
    TimeUpDown(const TimeRange &range, QWidget *parent);

    int Position() const { return position_; }
    // Held within the range, as the spinner holds its position; shows nothing by itself.
    void SetPosition(int position);
    void Associate(TimeEdit *edit) { edit_ = edit; }
    TimeEdit *Associate() const { return edit_; }

    // One click on an arrow: +1 or -1 with wrap-around; the edit then shows the position.
    void Step(int delta);

    QToolButton *UpButton() const { return up_; }
    QToolButton *DownButton() const { return down_; }

private:
    TimeRange range_;
    int position_;
    TimeEdit *edit_ = nullptr;
    QToolButton *up_;
    QToolButton *down_;
};

class TimeEdit : public QLineEdit {
    Q_OBJECT
public:
    TimeEdit(const TimeRange &range, QWidget *parent);

    const TimeRange &Range() const { return range_; }
    void Associate(TimeUpDown *upDown) { upDown_ = upDown; }
    TimeUpDown *Associate() const { return upDown_; }
    int Position() const;

    // Leaving the field: the spinner takes the number in the text. An emptied field is
    // refused: it shows its last value again, the message says why and the focus stays.
    bool Exit();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void TimeChange(const QString &text);
    void SetPosition(int position);
    void RecordSelection();

    TimeRange range_;
    TimeUpDown *upDown_ = nullptr;
    int lastGood_ = range_.Initial; // the value the field last showed
    bool refusing_ = false;
};

} // namespace qel
