#pragma once
// The code grid's decisions as plain values: how the fifteen-row window moves under the scroll
// bar, the keyboard and the tab key, where the focus and a half-typed code go, which keystrokes
// a code field takes and what leaving a code field does to the table. The widgets only apply them.
#include <optional>
#include <string>
#include <string_view>

namespace qel {

class UserTable;

constexpr int GridRows = 15;
constexpr int LastGridRow = GridRows - 1;
// "Whole text selected": from the start, the field's maximum length.
constexpr int WholeSelectionLength = 9;

// The row (0..14) of a grid control from its name: the prefix compared without regard to case,
// the row from the last two characters. None when the name does not fit.
std::optional<int> GridRowFromName(std::string_view name, std::string_view prefix);

// ---- scroll-bar actions ---------------------------------------------------------------

enum class ScrollAction {
    LineBack,
    LineForward,
    PageBack,
    PageForward,
    ThumbReleased,
    ThumbDragged,
    ToTop,
    ToBottom,
    EndScroll,
};

enum class GridFocus { CodeField, OutputList, Other };

struct ScrollInput {
    ScrollAction Action = ScrollAction::EndScroll;
    GridFocus Focus = GridFocus::Other;
    int Row = 0;        // row of the focused grid control
    int User = 0;       // the user in its tag
    int Position = 0;   // P, the user in row 00 now
    int Proposed = 0;   // Q as the bar proposes it
    int Maximum = 0;    // the bar's maximum
    bool Valid = true;  // the focused code field's text passes the code rule
    // The text comes from a code held back while the thumb was dragged; its restore is applied
    // even when the window does not move, since the field itself has been refilled meanwhile.
    bool HeldText = false;
};

enum class RestoreSource { FieldText, TableCode };

// A pending focus restore: the code field of Row gets the focus and a text, either the focused
// field's own or the table's code of TableUser, and either the field's selection or the whole text.
struct ScrollRestorePlan {
    int Row = 0;
    RestoreSource Source = RestoreSource::FieldText;
    int TableUser = -1;
    bool WholeSelection = false;

    bool operator==(const ScrollRestorePlan &) const = default;
};

struct ScrollDecision {
    int Position = 0;          // where the bar goes (Q after the handler)
    bool SelectWhole = false;  // select the focused code field's whole text now
    std::optional<ScrollRestorePlan> Restore;
    bool RefreshNow = false;   // refresh at once, even if the position stays
    int FocusListRow = -1;     // the output list of the same column in this row takes the focus
};

// Everything a scroll action does beyond running the focused field's exit handling first.
ScrollDecision DecideScroll(const ScrollInput &in);

// ---- keyboard travel in a code field --------------------------------------------------

enum class TravelKey { Up, Down, PageUp, PageDown };

struct KeyTravelInput {
    TravelKey Key = TravelKey::Up;
    bool Ctrl = false;
    int Row = 0;
    int Position = 0;
    int Maximum = 0;
    bool Valid = true;
};

struct KeyTravelDecision {
    bool Exit = false;        // run the field's exit handling before the window moves
    int Position = 0;         // the window's new position
    int FocusRow = -1;        // the code field of this row takes the focus
    bool SelectWhole = false; // finally select the focused field's whole text

    bool operator==(const KeyTravelDecision &) const = default;
};

KeyTravelDecision DecideKeyTravel(const KeyTravelInput &in);

// ---- tab travel out of the group's ends ---------------------------------------------

struct TabTravelDecision {
    int Position = 0;
    bool LeaveGrid = false; // true: the focus leaves the grid; false: it stays at the near edge
};

TabTravelDecision ForwardTabTravel(int position, int maximum);
TabTravelDecision BackwardTabTravel(int position);

// ---- field entry ----------------------------------------------------------------------

// A typed character a code field accepts: 0-9, * and # and the erase-back key.
bool IsCodeKeyCharacter(char32_t c);

enum class ExitOutcome { Accept, RefuseRule, RefuseManagementCode, RefuseDuplicate };

struct ExitDecision {
    ExitOutcome Outcome = ExitOutcome::Accept;
    int User = -1; // the first other user holding the code, for RefuseDuplicate

    bool operator==(const ExitDecision &) const = default;
};

// Leaving a grid code field of user: Accept means the text is stored in that user's slot.
ExitDecision DecideUserCodeExit(std::string_view text, std::string_view managementCode,
                                const UserTable &users, int user);
// Leaving the management code field: Accept means nothing more happens.
ExitDecision DecideManagementCodeExit(std::string_view text, const UserTable &users);

inline constexpr const char *CodeErrorTitle = "Code Error";
// The message that goes with a refusal; empty for Accept and for the silent code-rule refusal.
std::string CodeErrorText(const ExitDecision &d);

} // namespace qel

namespace qel {
// The grid position that shows user on the top row, or as near it as the bar's maximum lets.
inline int FindPosition(int user, int maximum) { return user < 0 ? 0 : user > maximum ? maximum : user; }
} // namespace qel
