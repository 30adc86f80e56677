/*
 * Holds the grid's decisions as plain functions: they take the position, row, user and validity of
 * the field as values and return what the window should do, without touching a widget. Scrolling
 * and key travel share one rule, that a code which cannot be stored must not scroll out of view.
 * The exit decisions say whether a code may be stored, and CodeErrorText turns a refusal into its
 * message.
 */
#include "editing/GridRules.h"

#include <algorithm>
#include <cstdio>

#include "model/UserTable.h"

namespace qel {

// The prefix is compared without regard to ASCII case and the row is read from the last two
// characters, so prefix "Edit" and name "edit07" give 7. Characters between the two are not looked
// at.
std::optional<int> GridRowFromName(std::string_view name, std::string_view prefix)
{
    if (name.size() < prefix.size() + 2)
        return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char p = prefix[i];
        if (p >= 'A' && p <= 'Z')
            p = static_cast<char>(p - 'A' + 'a');
        if (c != p)
            return std::nullopt;
    }
    const char t = name[name.size() - 2], o = name[name.size() - 1];
    if (t < '0' || t > '9' || o < '0' || o > '9')
        return std::nullopt;
    const int row = (t - '0') * 10 + (o - '0');
    // Two digits can name a row the grid does not have.
    if (row > LastGridRow)
        return std::nullopt;
    return row;
}

ScrollDecision DecideScroll(const ScrollInput &in)
{
    const int P = in.Position;
    const int max = std::max(in.Maximum, 0);
    auto bound = [max](int v) { return std::clamp(v, 0, max); };

    ScrollDecision d;
    d.Position = bound(in.Proposed);
    const int g = in.Row, u = in.User;

    switch (in.Focus) {
    case GridFocus::CodeField: {
        // The field's text moves with its user to the row where that user appears after the
        // scroll; whole asks for all of it to be selected.
        auto follow = [&](int row, bool whole) {
            d.Restore = ScrollRestorePlan{row, RestoreSource::FieldText, -1, whole};
        };
        switch (in.Action) {
        case ScrollAction::LineBack:
            // Going back one line moves each user one row down: from position 10 to 9, user 13
            // goes from row 3 to row 4. A user in the last row would leave the window, which an
            // invalid code prevents by holding the position.
            if (g <= LastGridRow - 1 && P > 0) {
                follow(g + 1, false);
            } else if (g == LastGridRow && !in.Valid) {
                d.Position = P;
                d.SelectWhole = true;
            }
            break;
        case ScrollAction::LineForward:
            // The mirror case: users move one row up, and the one in row 0 would leave.
            if (g >= 1 && P < max) {
                follow(g - 1, false);
            } else if (g == 0 && !in.Valid) {
                d.Position = P;
                d.SelectWhole = true;
            }
            break;
        case ScrollAction::PageBack:
            // A code that cannot be stored stays in view: the window stops where its user is
            // in the last row.
            if (!in.Valid) {
                // Near the top the bound takes over: for user 4, with more than five rows, the
                // position becomes 0 and the text goes to row 4.
                d.Position = bound(u - LastGridRow);
                follow(u - d.Position, true);
            }
            break;
        case ScrollAction::PageForward:
            if (!in.Valid) {
                d.Position = bound(u);
                follow(u - d.Position, true);
            }
            break;
        case ScrollAction::ThumbReleased: {
            const int Q = d.Position;
            if (u < Q) {
                // The user was dragged out above the window. A valid code lets the focus go to row
                // 0 with the stored code of user Q; an invalid one pulls the window back until its
                // user is in row 0.
                if (in.Valid) {
                    d.Restore = ScrollRestorePlan{0, RestoreSource::TableCode, Q, true};
                } else {
                    d.Position = u;
                    follow(0, true);
                }
            } else if (u > Q + LastGridRow) {
                if (in.Valid) {
                    d.Restore =
                        ScrollRestorePlan{LastGridRow, RestoreSource::TableCode, Q + LastGridRow, true};
                } else {
                    // The window stops where the user with the invalid code is in the last row,
                    // the least it must move to show it.
                    d.Position = u - LastGridRow;
                    follow(LastGridRow, true);
                }
            } else {
                follow(u - Q, false);
            }
            break;
        }
        default:
            break;
        }
        // A window that does not move is not refreshed, so nothing would apply the restore;
        // its target is then the focused field with its own text anyway.
        if (d.Restore && d.Position == P) {
            // With HeldText the restore still has to run, so a refresh is requested explicitly
            // instead of dropping the plan.
            if (in.HeldText)
                d.RefreshNow = true;
            else
                d.Restore.reset();
        }
        break;
    }
    // A list has no text to restore or validate, so only the focus follows its user.
    case GridFocus::OutputList:
        switch (in.Action) {
        case ScrollAction::LineBack:
            if (g <= LastGridRow - 1 && P > 0)
                d.FocusListRow = g + 1;
            break;
        case ScrollAction::LineForward:
            if (g >= 1 && P < max)
                d.FocusListRow = g - 1;
            break;
        case ScrollAction::ThumbReleased: {
            const int Q = d.Position;
            d.RefreshNow = true;
            // With Q at 20, user 22 is in row 2, while user 15 lies above the window and the focus
            // goes to row 0.
            d.FocusListRow = u < Q ? 0 : u > Q + LastGridRow ? LastGridRow : u - Q;
            break;
        }
        default:
            break;
        }
        break;
    case GridFocus::Other:
        if (in.Action == ScrollAction::ThumbReleased)
            d.RefreshNow = true;
        break;
    }
    return d;
}

KeyTravelDecision DecideKeyTravel(const KeyTravelInput &in)
{
    const int P = in.Position, r = in.Row;
    const int max = std::max(in.Maximum, 0);
    KeyTravelDecision d;
    d.Position = P;
    switch (in.Key) {
    case TravelKey::Up:
        // Inside the grid only the focus moves and Exit stays unset. At the edge the window
        // scrolls under the focused row, so the code must be valid first; otherwise its text is
        // only selected.
        if (r >= 1) {
            d.FocusRow = r - 1;
        } else if (P > 0) {
            if (in.Valid) {
                d.Exit = true;
                d.Position = P - 1;
            }
            d.SelectWhole = true;
        }
        break;
    case TravelKey::Down:
        if (r <= LastGridRow - 1) {
            d.FocusRow = r + 1;
        } else if (P < max) {
            if (in.Valid) {
                d.Exit = true;
                d.Position = P + 1;
            }
            d.SelectWhole = true;
        }
        break;
    case TravelKey::PageUp:
        if (in.Valid) {
            d.Exit = true;
            // Less than a full page left goes to the very start and its first row. With P equal to
            // GridRows the page still fits, so the position becomes 0 and FocusRow is not set.
            if (in.Ctrl || P - GridRows < 0) {
                d.Position = 0;
                d.FocusRow = 0;
            } else {
                d.Position = P - GridRows;
            }
        }
        d.SelectWhole = true;
        break;
    case TravelKey::PageDown:
        if (in.Valid) {
            d.Exit = true;
            // Likewise at the end: a page that would pass max stops there and focuses the last
            // row.
            if (in.Ctrl || P + GridRows > max) {
                d.Position = max;
                d.FocusRow = LastGridRow;
            } else {
                d.Position = P + GridRows;
            }
        }
        d.SelectWhole = true;
        break;
    }
    return d;
}

TabTravelDecision ForwardTabTravel(int position, int maximum)
{
    // The second value is true when there is nothing left to scroll to: at 5 of 9 the result is 6
    // and false, at 9 it is 9 and true.
    if (position >= maximum)
        return {position, true};
    return {position + 1, false};
}

TabTravelDecision BackwardTabTravel(int position)
{
    if (position <= 0)
        return {0, true};
    return {position - 1, false};
}

bool IsCodeKeyCharacter(char32_t c)
{
    // Character 8 is the ASCII backspace.
    return (c >= U'0' && c <= U'9') || c == U'*' || c == U'#' || c == 8;
}

ExitDecision DecideUserCodeExit(std::string_view text, std::string_view managementCode,
                                const UserTable &users, int user)
{
    if (!IsValidCode(text))
        return {ExitOutcome::RefuseRule, -1};
    // Checked before the comparisons, so that an empty field is not refused for matching an empty
    // management code.
    if (text.empty())
        return {ExitOutcome::Accept, -1};
    if (text == managementCode)
        return {ExitOutcome::RefuseManagementCode, -1};
    if (auto other = users.FindUserWithCode(text, user))
        return {ExitOutcome::RefuseDuplicate, *other};
    return {ExitOutcome::Accept, -1};
}

ExitDecision DecideManagementCodeExit(std::string_view text, const UserTable &users)
{
    if (!IsValidCode(text))
        return {ExitOutcome::RefuseRule, -1};
    if (text.empty())
        return {ExitOutcome::Accept, -1};
    // The management code has no slot of its own, so no user is passed along.
    if (auto other = users.FindUserWithCode(text, std::nullopt))
        return {ExitOutcome::RefuseDuplicate, *other};
    return {ExitOutcome::Accept, -1};
}

std::string CodeErrorText(const ExitDecision &d)
{
    switch (d.Outcome) {
    case ExitOutcome::RefuseManagementCode:
        return "This code already exists as the Management Code.";
    case ExitOutcome::RefuseDuplicate: {
        char buf[64];
        // The precision pads with zeros, so user 7 reads "User 007".
        std::snprintf(buf, sizeof buf, "This code already exists as User %.3d.", d.User);
        return buf;
    }
    // A refusal by the rule has no text, which makes that exit silent: the callers skip the dialog
    // and only return the focus.
    default:
        return {};
    }
}

} // namespace qel
