#pragma once
// The find bar: a small bar above the grid's Name column that finds a user by number, name
// or whole code, shows the match in the grid and counts "3 of 12". Enter and F3 go on to the
// next match, Escape closes it.
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace qel {

class UserTable;

// What the bar needs of the window.
struct FindWindow {
    QWidget *Parent = nullptr;           // the bar is its child, at Place
    QRect Place;
    const UserTable *Users = nullptr;
    std::function<void(int user)> Show;  // brings the user into view
    std::function<void(int user)> Mark;  // marks the user's row; -1 takes the mark away
};

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(FindWindow window);

    QLineEdit *FindEdit = nullptr;
    QLabel *FindCountLabel = nullptr;
    QToolButton *FindNextButton = nullptr, *FindCloseButton = nullptr;

    // Ctrl+F: shows the bar, the focus in its field with the text selected.
    void FindMenuItemClick();
    // Enter or F3: the next match after the one shown, from the first again after the last.
    void FindNextMenuItemClick();
    // Escape or the close button: the bar goes, and the mark with it.
    void CloseFind();

    // The matches of the text as it stands, and which one is shown (-1: none).
    const std::vector<int> &Matches() const { return matches_; }
    int Current() const { return current_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search();
    void showMatch(int index);

    FindWindow w_;
    std::vector<int> matches_;
    int current_ = -1;
};

} // namespace qel
