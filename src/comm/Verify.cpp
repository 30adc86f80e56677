/*
 * Checks what a Send meant to store against what was read back from the decoder, counts the
 * differences and words the result. CompareWithTarget looks up sent settings through
 * StoredSettingValue and decodes the user records of both sides, and its report is what
 * VerifyFailedText puts into a sentence.
 */
#include "comm/Verify.h"

namespace qel {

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
    // The locations above hold for the whole decoder and ignore door. Those below are per door,
    // counted from 1: location 83 with door 2 reads OP[1].ELCTime. A result of -1 means no such
    // value, which the comparison counts as a difference unless -1 was sent.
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
        if (StoredSettingValue(memory, s.Location, s.Door) != s.Value)
            ++report.SettingsDiffer;
    if (target.CheckManagementCode && memory.ManagementCode != target.ManagementCode)
        ++report.SettingsDiffer;
    const int slotsRead = memory.CodeBlocksRead * (CodeBlockSize / UserRecordSize);
    for (int i = 0; i < target.UserCount && i < MaxUsers; ++i) {
        UserSlot want, got;
        // Both sides are decoded with the target's door mode and compared as slots, not as raw
        // bytes. A slot beyond the blocks read leaves got as constructed, so a user expected there
        // is counted as differing.
        DecodeUserRecord(target.Users.data() + i * UserRecordSize, target.TwoDoor, want);
        if (i < slotsRead)
            DecodeUserRecord(image.data() + i * UserRecordSize, target.TwoDoor, got);
        if (!(want == got))
            ++report.UsersDiffer;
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
    // One setting and two users give "1 setting and 2 users differ"; a total of 1 takes "differs".
    // The report should hold at least one difference, or the sentence names nothing.
    const bool one = r.SettingsDiffer + r.UsersDiffer == 1;
    return "The QEL does not hold what was sent: " + what + (one ? " differs" : " differ") +
           ".\n\nSend again.";
}

} // namespace qel
