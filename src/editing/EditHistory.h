#pragma once
// The window's edits as a history of whole states: each step is a name and the state the
// window held after it, so undoing a step means showing the state before it again.
//
//     EditHistory h(SettingsModel::Start());
//     h.Record("Batch Add (40 users)", after);   // false when nothing changed
//     h.UndoName();                              // "Batch Add (40 users)"
//     const SettingsModel &back = h.Undo();      // the state to show now
//
// States are shared, not copied, between the history and the marks, so a step costs one
// model (about 30 KB with 800 users) and moving through the history copies nothing.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "files/SettingsFile.h"

namespace qel {

class EditHistory {
public:
    static constexpr std::size_t DefaultLimit = 100;

    explicit EditHistory(SettingsModel start, std::size_t limit = DefaultLimit);

    // The state the window shows (as far as the history knows).
    const SettingsModel &Present() const { return *entries_[index_].State; }

    // A step that led from the present state to after. Steps that could be redone are
    // dropped; the oldest step goes once there are more than the limit. Returns false, and
    // records nothing, when after equals the present state.
    bool Record(std::string name, SettingsModel after);

    bool CanUndo() const { return index_ > 0; }
    bool CanRedo() const { return index_ + 1 < entries_.size(); }
    // The name of the step Undo (Redo) would take back (do again); empty when there is none.
    std::string UndoName() const;
    std::string RedoName() const;
    // Moves one step and returns the state to show. Without a step, the present state.
    const SettingsModel &Undo();
    const SettingsModel &Redo();
    std::size_t UndoSteps() const { return index_; }
    std::size_t RedoSteps() const { return entries_.size() - 1 - index_; }

    // The clean mark: the present state is what the file on disk (or the decoder just read)
    // holds. Clean means the present state equals that state, however the window got there,
    // also once the marked step has fallen off the end of the history.
    void MarkClean() { clean_ = entries_[index_].State; }
    bool IsClean() const { return clean_ && *clean_ == Present(); }
    // The same, a management code typed since not counted: a Get logs in with it and then
    // shows the decoder's own, so it is nothing a Get loses.
    bool IsCleanButManagementCode() const;

    // The sent mark: the decoder holds the present state (a complete Send succeeded).
    void MarkSent() { sent_ = entries_[index_].State; }
    bool DecoderHoldsPresent() const { return sent_ && *sent_ == Present(); }

private:
    struct Entry {
        std::string Name; // of the step that led here; empty for the first state
        std::shared_ptr<const SettingsModel> State;
    };
    std::deque<Entry> entries_;
    std::size_t index_ = 0;
    std::size_t limit_;
    std::shared_ptr<const SettingsModel> clean_;
    std::shared_ptr<const SettingsModel> sent_;
};

// A name for a change the user made by hand: the one setting or the one user slot that
// changed ("Door 1 ELC Time", "Management Code", "User 007"), else a count ("Edit (3 users)",
// "Edit settings").
std::string DescribeChange(const SettingsModel &before, const SettingsModel &after);

// "Batch Add (40 users)": what, and how many user slots differ between the two states.
std::string WithUserCount(const std::string &what, const SettingsModel &before, const SettingsModel &after);

// How many of the 800 slots differ (code or either output).
int ChangedUsers(const UserTable &before, const UserTable &after);

// The type-rule runs that bring a window to a model's entry lists and user count, whatever
// it showed before: the rule reloads lists from the type, series and compatibility of the
// moment it runs, and a compatibility set afterwards (as a file can) leaves them as they
// were. Each run is the rule with these three values selected; the settings follow after.
struct TypeRuleRun {
    int DecoderType = 0;
    int DecoderSeries = 2;
    int Series2Compatibility = 0;
    bool operator==(const TypeRuleRun &) const = default;
};
std::vector<TypeRuleRun> TypeRuleRunsFor(const SettingsModel &model);

} // namespace qel
