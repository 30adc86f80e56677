#pragma once
// The fifteen-row code grid over the user table: row r shows user P + r, P being the position
// of CodesScrollBar. The focus and a code still being typed follow the user being edited while
// the window moves.
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <optional>

#include "editing/GridRules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QWidget;

namespace qel {

class MainWindow;
class FieldEntry;
class CodesScrollBarWidget;

// The dynamic property that holds the user a grid control shows.
inline constexpr const char *TagProperty = "Tag";

// The Name column at the right of the grid: the Codes group and the window are this much
// wider than the grid alone, and nothing else moves. The window stays within an 800-pixel
// screen, where it would otherwise have to scroll.
inline constexpr int NameColumnWidth = 100;

class CodeGrid : public QObject {
    Q_OBJECT
public:
    explicit CodeGrid(MainWindow &main);

    // The refresh every command calls after it rewrites codes.
    void CodesScrollBarChange();
    // A user action on the bar, before it moves. inAction: called from the bar's action signal,
    // so the bar applies the position itself afterwards.
    void CodesScrollBarScroll(ScrollAction action, bool inAction = false);
    // Up, Down, PageUp, PageDown in a code field; true when the key was one of them.
    bool CodeEditKeyDown(QLineEdit *field, int key, Qt::KeyboardModifiers modifiers);
    void ForwardTabButtonEnter();
    void BackwardTabButtonEnter();
    // Leaving an output list (or choosing in it) stores its mode in the slot of its tag.
    void OP1UserExit(QComboBox *list);
    void OP2UserExit(QComboBox *list);
    void OutputListExit(QComboBox *list); // either column

    int Position() const;
    // The grid control's row, or -1 when the widget is none of the row controls.
    int CodeRow(const QWidget *w) const;
    int ListRow(const QWidget *w) const;
    // The two travel buttons exist only while the focus is inside the group.
    void CodesGroupBoxEnter();
    void CodesGroupBoxExit();
    void UpdateTravelButtons(QWidget *focus); // enter or exit, as the focus now stands

    // Brings user into view (near the top of the grid) without moving the focus.
    void ShowUser(int user);
    // Marks the row showing user (a find's match) for as long as it shows it; -1: no mark.
    void MarkUser(int user);
    int MarkedUser() const { return marked_; }
    // The name field's row, or -1.
    int NameRow(const QWidget *w) const;

    // ---- controls (objectName = the name) ----------------------------------------------
    QLabel *CodeLabel = nullptr, *CodesDoor1Label = nullptr, *CodesDoor2Label = nullptr;
    std::array<QLabel *, GridRows> UserLabels{};
    std::array<QLineEdit *, GridRows> CodeEdits{};
    std::array<QComboBox *, GridRows> OP1Users{};
    std::array<QComboBox *, GridRows> OP2Users{};
    QLabel *NameLabel = nullptr;
    std::array<QLineEdit *, GridRows> NameEdits{};
    QScrollBar *CodesScrollBar = nullptr;
    QPushButton *BackwardTabButton = nullptr, *ForwardTabButton = nullptr;

    FieldEntry *Entry = nullptr;

private:
    void FocusChanged(QWidget *old, QWidget *now);
    QLineEdit *focusedCodeEdit() const;
    void moveTo(int position);

    struct PendingRestore {
        QPointer<QLineEdit> Target;
        QString Text;
        int SelStart = 0;
        int SelLength = 0;
    };
    // A code that could not be committed when a thumb drag began: the drag refills its field,
    // so it is kept here until the thumb is released.
    struct HeldCode {
        QPointer<QLineEdit> Field;
        int User = 0;
        QString Text;
        int SelStart = 0;
        int SelLength = 0;
    };

    MainWindow &main_;
    CodesScrollBarWidget *bar_ = nullptr;
    std::optional<PendingRestore> restore_; // ScrollRestore
    std::optional<HeldCode> held_;
    bool scrolling_ = false;
    int marked_ = -1;
};

} // namespace qel
