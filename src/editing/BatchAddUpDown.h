#pragma once
// The number fields of the Batch Add and Bulk Add dialogs: a digits-only edit beside a small
// wrapping spinner. The two are not bound to each other; the edit's handlers keep them in step.
#include <QLineEdit>
#include <QWidget>
#include <functional>

class QToolButton;

namespace qel {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget *parent);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetRange(int min, int max);
    void SetPosition(int position); // held within the range
    // One arrow step: past the maximum gives the minimum, below the minimum the maximum.
    void Step(int delta);

    QToolButton *UpButton() const { return up_; }
    QToolButton *DownButton() const { return down_; }

signals:
    // Mouse pressed on an arrow (before it steps) and released (after).
    void MouseDown();
    void MouseUp();

private:
    int min_ = 0, max_ = 0, position_ = 0;
    QToolButton *up_;
    QToolButton *down_;
};

// The edit of a number field. Its handlers follow the spinner it is paired with.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    // keepEmpty: an emptied field stays empty (Batch Add); otherwise it shows the number.
    NumberEdit(UpDown *upDown, bool keepEmpty, QWidget *parent);

    UpDown *Associate() const { return upDown_; }
    // The text read as a decimal number, 0 when it is not one.
    int Value() const;
    // The change handling: the text's number, bounded, becomes the spinner's position.
    void EditChange();
    // The text := the spinner's position.
    void ShowPosition();

    // Told when the edit records its selection (key release, mouse, entering).
    std::function<void(int start, int length)> OnRecordSelection;
    void RecordSelection();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    UpDown *upDown_;
    bool keepEmpty_;
    bool changing_ = false;
};

// The keys an edit's character filter leaves alone: dialog keys that its window handles.
bool IsDialogKey(int key);

} // namespace qel
