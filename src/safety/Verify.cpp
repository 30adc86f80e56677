/*
 * Checks a finished Send by comparing the memory read back with the values the Send meant to leave
 * there, then words the result for the user. CompareWithTarget fetches settings through
 * StoredSettingValue, names those that differ through SettingCaption and decodes user records on
 * both sides. The two text functions work from the resulting report alone. CompareWithTarget
 * leaves CodeNotChanged false, so a caller that finds the old code still in force has to set it.
 */
#include "safety/Verify.h"

#include <algorithm>

#include "model/UserTable.h"

namespace qel {

namespace {
// The captions the window shows beside each door row.
constexpr const char *DoorCaptions[10] = {
    "Automatic Relock", "EGRESS switch",    "ELC relay",        "ELC time",
    "DOOR input",       "DOTL time",        "Door Forced Open", "1 Minute Lockout",
    "High security mode", "High security time"};
} // namespace

std::string SettingCaption(int location, int door)
{
    switch (location) {
    case 99: return "Series 2 Compatibility";
    case 98: return "DTA Input to Door Control";
    case 91: return "Momentary Codes Cancel Toggle";
    case 90: return "Default Code Mode";
    default: break;
    }
    // The location picks the caption by its distance from 80: location 83 with door 1 gives index
    // 3, "Door 1 ELC time". With door 0 the same location falls through to "Location 83".
    if (location >= 80 && location <= 89 && (door == 1 || door == 2))
        return "Door " + std::to_string(door) + " " + DoorCaptions[location - 80];
    return "Location " + std::to_string(location);
}

int StoredSettingValue(const DecoderMemory &memory, int location, int door)
{
    const DecoderSettings &r = memory.Record;
    switch (location) {
    case 99: return r.Series2Compatibility;
    case 98: return r.DTAInputtoDoorControl;
    case 91: return r.MomentaryCodesCancelToggle;
    case 90: return memory.Block[mem::DefaultCodeMode];
    default: break;
    }
    // The option locations above ignore the door; from here on it becomes an index into OP, so it
    // has to be 1 or 2.
    if (door < 1 || door > 2)
        return -1;
    const DoorSettings &d = r.OP[static_cast<std::size_t>(door - 1)];
    switch (location) {
    case 80: return d.AutoRelock;
    case 81: return d.Egress;
    case 82: return d.ELCType;
    case 83: return d.ELCTime;
    case 84: return d.DoorInput;
    case 85: return d.DOTLTime;
    case 86: return d.DoorForced;
    case 87: return d.MinLockout;
    case 88: return d.TwoCodesMode;
    case 89: return d.TwoCodesTime;
    default: return -1;
    }
}

VerifyReport CompareWithTarget(const SendTarget &target, const DecoderMemory &memory,
                               const CodeImage &image)
{
    VerifyReport report;
    for (const SentSetting &s : target.Settings)
        if (StoredSettingValue(memory, s.Location, s.Door) != s.Value) {
            ++report.SettingsDiffer;
            report.Settings.push_back(SettingCaption(s.Location, s.Door));
        }
    if (target.CheckManagementCode && memory.ManagementCode != target.ManagementCode) {
        ++report.SettingsDiffer;
        report.Settings.push_back("Management Code");
    }
    // Turns blocks into slots: with 250-byte blocks and 5-byte records, 8 blocks cover slots 0 to
    // 399. For a slot beyond that, got stays a default UserSlot and the slot is reported if the
    // wanted record decodes to anything else.
    const int slotsRead = memory.CodeBlocksRead * (CodeBlockSize / UserRecordSize);
    for (int i = 0; i < target.UserCount && i < MaxUsers; ++i) {
        UserSlot want, got;
        DecodeUserRecord(target.Users.data() + i * UserRecordSize, target.TwoDoor, want);
        if (i < slotsRead)
            DecodeUserRecord(image.data() + i * UserRecordSize, target.TwoDoor, got);
        if (!(want == got)) {
            ++report.UsersDiffer;
            report.Users.push_back(i);
        }
    }
    return report;
}

namespace {
std::string count(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
} // namespace

std::string VerifyFailedText(const VerifyReport &r)
{
    std::string what;
    if (r.SettingsDiffer > 0)
        what = count(r.SettingsDiffer, "setting", "settings");
    if (r.UsersDiffer > 0)
        what += (what.empty() ? "" : " and ") + count(r.UsersDiffer, "user", "users");
    // The verb follows the total of both counts: 1 setting and 0 users "differs", 1 setting and 1
    // user "differ".
    const bool one = r.SettingsDiffer + r.UsersDiffer == 1;
    std::string named;
    if (!r.Settings.empty()) {
        named += "\n\nSettings: ";
        for (std::size_t k = 0; k < r.Settings.size(); ++k)
            named += (k ? ", " : "") + r.Settings[k];
    }
    if (!r.Users.empty()) {
        named += r.Settings.empty() ? "\n\nUsers: " : "\nUsers: ";
        // At most ten users are named, so with 13 in the list AndMore gets the remaining 3.
        const std::size_t most = std::min<std::size_t>(r.Users.size(), 10);
        for (std::size_t k = 0; k < most; ++k)
            named += (k ? ", " : "") + UserSlotName(r.Users[k]);
        if (r.Users.size() > most)
            named += AndMore(" and ", r.Users.size() - most);
    }
    return "The QEL does not hold what was sent: " + what + (one ? " differs" : " differ") + "." + named +
           "\n\nSend again.";
}

std::string CodeNotChangedText(const VerifyReport &r)
{
    std::string text = "The management code was not changed: the QEL still takes its old code.";
    // Only the two counts decide here, so a report whose sole finding is CodeNotChanged still says
    // that the rest was verified.
    if (r.SettingsDiffer == 0 && r.UsersDiffer == 0)
        text += "\nEverything else was written and verified.";
    else
        text += "\n\n" + VerifyFailedText(r);
    return text + "\n\nA Series 2 QEL takes a new management code only in program mode: put it in program "
                  "mode and send again.";
}

} // namespace qel
