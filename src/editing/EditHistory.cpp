/*
 * Holds whole copies of the settings model as a line of undo steps and puts changes into words for
 * their names. index_ marks the present entry: Undo and Redo only move it, while Record cuts off
 * what lies after it and appends. The free functions compare two models to name a step, and
 * TypeRuleRunsFor works out which type rule runs lead to a given model's lists.
 */
#include "editing/EditHistory.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qel {

EditHistory::EditHistory(SettingsModel start, std::size_t limit) : limit_(std::max<std::size_t>(limit, 1))
{
    // The first entry is the starting state and has no name, since no step led to it. The limit
    // counts steps, so up to limit_ + 1 entries are kept.
    entries_.push_back({std::string(), std::make_shared<const SettingsModel>(std::move(start))});
}

bool EditHistory::Record(std::string name, SettingsModel after)
{
    // An unchanged model returns before the erase, so it does not cost the user the redo steps.
    if (after == Present())
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index_) + 1, entries_.end());
    entries_.push_back({std::move(name), std::make_shared<const SettingsModel>(std::move(after))});
    ++index_;
    // index_ goes down with each dropped entry to stay on the same model. With a limit of 2, a
    // fourth entry at index 3 drops the oldest and ends at index 2.
    while (entries_.size() > limit_ + 1) {
        entries_.pop_front();
        --index_;
    }
    return true;
}

// An entry's name tells the step that produced it, so undo reads the present entry and redo the
// one after it.
std::string EditHistory::UndoName() const { return CanUndo() ? entries_[index_].Name : std::string(); }
std::string EditHistory::RedoName() const { return CanRedo() ? entries_[index_ + 1].Name : std::string(); }

const SettingsModel &EditHistory::Undo()
{
    if (CanUndo())
        --index_;
    return Present();
}

const SettingsModel &EditHistory::Redo()
{
    if (CanRedo())
        ++index_;
    return Present();
}

bool EditHistory::IsCleanButManagementCode() const
{
    if (!clean_)
        return false;
    // Works on a copy with the management code taken from the clean state, so a difference in that
    // field alone still counts as clean.
    SettingsModel present = Present();
    present.Settings.ManagementCode = clean_->Settings.ManagementCode;
    return present == *clean_;
}

int ChangedUsers(const UserTable &before, const UserTable &after)
{
    int changed = 0;
    for (int u = 0; u < MaxUsers; ++u)
        if (!(before[u] == after[u]))
            ++changed;
    return changed;
}

std::string WithUserCount(const std::string &what, const SettingsModel &before, const SettingsModel &after)
{
    const int n = ChangedUsers(before.Users, after.Users);
    return what + " (" + std::to_string(n) + (n == 1 ? " user)" : " users)");
}

namespace {

// The names the window's labels give the settings.
std::string FieldTitle(std::string_view name)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 14> titles{{
        {"AutoRelock", "Auto Relock"},
        {"Egress", "Egress"},
        {"ELCType", "ELC Type"},
        {"ELCTime", "ELC Time"},
        {"DoorInput", "Door Input"},
        {"DOTLTime", "DOTL Time"},
        {"DoorForced", "Door Forced"},
        {"MinLockout", "Min Lockout"},
        {"TwoCodesMode", "Two Codes Mode"},
        {"TwoCodesTime", "Two Codes Time"},
        {"Series2Compatibility", "Series 2 Compatibility"},
        {"DefaultCodeMode", "Default Code Mode"},
        {"MomentaryCodesCancelToggle", "Momentary Codes Cancel Toggle"},
        {"DTAInputtoDoorControl", "DTA Input to Door Control"},
    }};
    // "OP1ELCTime" becomes "Door 1 ELC Time": the third character is the door and the rest is
    // looked up. A name without a title is returned as it is.
    std::string door;
    if (name.size() > 3 && name.substr(0, 2) == "OP") {
        door = std::string("Door ") + name[2] + " ";
        name.remove_prefix(3);
    }
    for (const auto &[key, title] : titles)
        if (key == name)
            return door + std::string(title);
    return door + std::string(name);
}

} // namespace

std::string DescribeChange(const SettingsModel &before, const SettingsModel &after)
{
    const DecoderSettings &a = before.Settings, &b = after.Settings;
    // The type rule remaps lists and the user count along with these two: the user chose
    // one thing.
    if (a.DecoderType != b.DecoderType)
        return "Decoder Type";
    if (a.DecoderSeries != b.DecoderSeries)
        return "Series";

    std::vector<std::string> fields;
    if (a.ManagementCode != b.ManagementCode)
        fields.push_back("Management Code");
    // The two lists are compared position by position, so NamedSettings has to give its entries in
    // the same order for both.
    const std::vector<NamedSetting> was = NamedSettings(a), now = NamedSettings(b);
    for (std::size_t i = 0; i < was.size() && i < now.size(); ++i)
        if (was[i].Value != now[i].Value)
            fields.push_back(FieldTitle(now[i].Name));

    const int users = ChangedUsers(before.Users, after.Users);
    if (users == 0 && fields.size() == 1)
        return fields.front();
    if (fields.empty() && users == 1)
        for (int u = 0; u < MaxUsers; ++u)
            if (!(before.Users[u] == after.Users[u]))
                return UserSlotName(u);
    if (fields.empty() && users > 1)
        return WithUserCount("Edit", before, after);
    // Left for mixed or multiple changes: two fields give "Edit settings", one field and one user
    // give "Edit settings and users". Equal models also end at "Edit settings".
    return users == 0 ? "Edit settings" : "Edit settings and users";
}

// The runs are meant to be applied in the order returned, with the model's own type last so that
// it decides the final state. A series 2 model with four egress entries yields that run alone; a
// series 1 model yields two.
std::vector<TypeRuleRun> TypeRuleRunsFor(const SettingsModel &model)
{
    const DecoderSettings &s = model.Settings;
    TypeRuleRun last{s.DecoderType, s.DecoderSeries, s.Series2Compatibility};
    if (s.DecoderSeries == 2) {
        // Four egress entries only come from a run in series-3 mode (compatibility 0).
        if (model.EgressEntryCount == 4)
            last.Series2Compatibility = 0;
        else if (last.Series2Compatibility == 0)
            last.Series2Compatibility = 1;
    }
    std::vector<TypeRuleRun> runs;
    const bool lastReloads = last.DecoderSeries == 2 && last.Series2Compatibility == 0;
    // Outside series-3 mode the default-code-mode list keeps what the last series-3 run
    // loaded: the eight two-door entries or the two one-door ones.
    if (!lastReloads)
        runs.push_back({model.DefaultCodeModeEntryCount == 8 ? 1 : 0, 2, 0});
    runs.push_back(last);
    return runs;
}

} // namespace qel
