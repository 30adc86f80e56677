/*
 * Compares two decoder models field by field and turns what differs into a list of Difference
 * entries, which DifferenceLine prints as text. DiffModels makes the displayed texts once, reports
 * a differing type or series, then hands over to diffSettings and diffUsers. CompareWithDecoder
 * reads the decoder into a scratch model and runs the same DiffModels on it. The decoder's side
 * decides what counts: its type sets the number of doors, its series the extra options and its
 * user count the slots that can be held.
 */
#include "safety/ModelDiff.h"

#include <algorithm>
#include <cstdio>

#include "safety/PreWriteCheck.h"
#include "files/SettingsFile.h"
#include "print/Report.h"

namespace qel {

namespace {

// The captions the window shows beside each door row.
constexpr const char *DoorCaptions[10] = {
    "Automatic Relock", "EGRESS switch",    "ELC relay",        "ELC time",
    "DOOR input",       "DOTL time",        "Door Forced Open", "1 Minute Lockout",
    "High security mode", "High security time"};

const char *modeName(int mode)
{
    switch (mode) {
    case Disabled: return "Disabled";
    case Momentary: return "Momentary";
    case Toggle: return "Toggle";
    default: return "?";
    }
}

// Door 2 appears only when twoDoor is set. diffUsers passes the decoder's door count, so a QEL2
// window compared with a QEL1 lists OP1 alone.
std::string modes(const UserSlot &u, bool twoDoor)
{
    std::string s = std::string("OP1 ") + modeName(u.output1);
    if (twoDoor)
        s += std::string(", OP2 ") + modeName(u.output2);
    return s;
}

// Compared by value (list index or seconds), shown as the window shows it.
void setting(std::vector<Difference> &out, std::string item, int mine, int theirs,
             const std::string &mineText, const std::string &theirText)
{
    // The texts take no part in the test: two values that read alike but differ as numbers are
    // still reported.
    if (mine != theirs)
        out.push_back({Difference::Kind::Setting, std::move(item), "changed", mineText, theirText});
}

// The order of the values must match DoorCaptions and the rows of SettingsShownText::Door, because
// diffSettings uses one row number for all three. Row 3, for example, is ELCTime with the caption
// "ELC time".
int doorValue(const DoorSettings &d, int row)
{
    const int values[10] = {d.AutoRelock, d.Egress,     d.ELCType,    d.ELCTime,      d.DoorInput,
                            d.DOTLTime,   d.DoorForced, d.MinLockout, d.TwoCodesMode, d.TwoCodesTime};
    return values[row];
}

void diffSettings(std::vector<Difference> &out, const DecoderSettings &mine, const DecoderSettings &decoder,
                  const SettingsShownText &m, const SettingsShownText &d);
void diffUsers(std::vector<Difference> &out, const DecoderSettings &mine, const UserTable &myUsers,
               const DecoderSettings &decoder, const UserTable &decoderUsers, bool showCodes);

} // namespace

std::vector<Difference> DiffModels(const DecoderSettings &mine, const UserTable &myUsers,
                                   const DecoderSettings &decoder, const UserTable &decoderUsers,
                                   const DiffOptions &options)
{
    std::vector<Difference> out;
    const SettingsShownText m = ShownSettingsText(mine);
    const SettingsShownText d = ShownSettingsText(decoder);

    const std::string mineDecoder = m.DecoderType + " Series " + m.DecoderSeries;
    const std::string theirDecoder = d.DecoderType + " Series " + d.DecoderSeries;
    // This comparison stands outside both options, so a differing type or series is reported even
    // when only settings or only users are compared.
    if (mineDecoder != theirDecoder)
        out.push_back({Difference::Kind::Decoder, "Decoder", "changed", mineDecoder, theirDecoder});
    if (options.Settings)
        diffSettings(out, mine, decoder, m, d);
    if (options.Users)
        diffUsers(out, mine, myUsers, decoder, decoderUsers, options.ShowCodes);
    return out;
}

namespace {

void diffSettings(std::vector<Difference> &out, const DecoderSettings &mine, const DecoderSettings &decoder,
                  const SettingsShownText &m, const SettingsShownText &d)
{
    if (mine.ManagementCode != decoder.ManagementCode)
        out.push_back({Difference::Kind::ManagementCode, "Management Code", "changed", "", ""});

    // Door 2 of mine is passed over for a one-door decoder, whatever it holds.
    const int doors = IsTwoDoor(decoder) ? 2 : 1;
    for (int door = 0; door < doors; ++door)
        for (int r = 0; r < 10; ++r)
            setting(out, "Door " + std::to_string(door + 1) + " " + DoorCaptions[r],
                    doorValue(mine.OP[static_cast<std::size_t>(door)], r),
                    doorValue(decoder.OP[static_cast<std::size_t>(door)], r),
                    m.Door[static_cast<std::size_t>(door)][static_cast<std::size_t>(r)],
                    d.Door[static_cast<std::size_t>(door)][static_cast<std::size_t>(r)]);
    // DecoderSeries counts from 0, so 2 is series 3. Mine may be of a lower series; its stored
    // option values are compared all the same.
    if (decoder.DecoderSeries == 2) {
        setting(out, "Default Code Mode", mine.DefaultCodeMode, decoder.DefaultCodeMode,
                m.DefaultCodeMode, d.DefaultCodeMode);
        setting(out, "Momentary Codes Cancel Toggle", mine.MomentaryCodesCancelToggle,
                decoder.MomentaryCodesCancelToggle, m.MomentaryCodesCancelToggle,
                d.MomentaryCodesCancelToggle);
        if (IsTwoDoor(decoder))
            setting(out, "DTA Input to Door Control", mine.DTAInputtoDoorControl,
                    decoder.DTAInputtoDoorControl, m.DTAInputtoDoorControl,
                    d.DTAInputtoDoorControl);
        setting(out, "Series 2 Compatibility", mine.Series2Compatibility,
                decoder.Series2Compatibility, m.Series2Compatibility, d.Series2Compatibility);
    }
}

// Walks the slots up to the larger of the two user counts. With 800 users in mine and 600 in the
// decoder, slots 600 to 799 can give only UserNotHeld. With the counts swapped, those slots give
// HiddenCode where mine has a code and UserRemoved where only the decoder has one.
void diffUsers(std::vector<Difference> &out, const DecoderSettings &mine, const UserTable &myUsers,
               const DecoderSettings &decoder, const UserTable &decoderUsers, bool showCodes)
{
    const bool two = IsTwoDoor(decoder);
    // Clamping keeps each index within the MaxUsers slots of the tables and of doorTwo, even if a
    // count is negative or too large.
    const int held = std::clamp(decoderUsers.ActiveUserCount, 0, MaxUsers);
    const int mineCount = std::clamp(myUsers.ActiveUserCount, 0, MaxUsers);
    const UserSlot none;
    // The check a Send makes: what it would leave out or write unseen, slot by slot.
    const PreWriteFindings found =
        CheckBeforeWrite(myUsers, {mine.DecoderType, mine.DecoderSeries, mineCount},
                         {decoder.DecoderType, decoder.DecoderSeries, held});
    // One mark per slot; UserChanged here means that the check found nothing about Door 2. A slot
    // cannot be in both lists, since DoorTwoDropped needs a one-door decoder and DoorTwoUnseen a
    // two-door one.
    std::vector<Difference::Kind> doorTwo(static_cast<std::size_t>(MaxUsers), Difference::Kind::UserChanged);
    for (int i : found.DoorTwoDropped)
        doorTwo[static_cast<std::size_t>(i)] = Difference::Kind::DoorTwoNotHeld;
    for (int i : found.DoorTwoUnseen)
        doorTwo[static_cast<std::size_t>(i)] = Difference::Kind::DoorTwoUnseen;
    const auto shown = [showCodes, two](const UserSlot &u) {
        return showCodes ? u.code + ", " + modes(u, two) : modes(u, two);
    };
    for (int i = 0; i < std::max(held, mineCount); ++i) {
        const UserSlot &a = i < mineCount ? myUsers[i] : none;
        const UserSlot &b = i < held ? decoderUsers[i] : none;
        const std::string item = UserSlotName(i);
        if (i >= held) {
            if (!a.code.empty())
                out.push_back({Difference::Kind::UserNotHeld, item,
                               "cannot be held: the decoder holds " + std::to_string(held) + " users",
                               shown(a), "", i});
            continue;
        }
        // Reads myUsers directly because a is the empty slot past mineCount. The continue keeps
        // the same slot from also being reported as removed when the decoder has a code there.
        if (i >= mineCount && !myUsers[i].code.empty()) {
            out.push_back({Difference::Kind::HiddenCode, item,
                           "beyond the " + std::to_string(mineCount) + " users shown, yet a Send writes it",
                           showCodes ? myUsers[i].code : std::string(), "", i});
            continue;
        }
        // No continue follows these entries, so one slot can give two: a new user with Toggle on
        // Door 2 and a one-door decoder gives DoorTwoNotHeld and then UserAdded.
        const Difference::Kind door = doorTwo[static_cast<std::size_t>(i)];
        if (door == Difference::Kind::DoorTwoNotHeld)
            out.push_back({door, item, "Door 2 mode cannot be held: the decoder has one door",
                           std::string("OP2 ") + modeName(a.output2), "", i});
        else if (door == Difference::Kind::DoorTwoUnseen && (b.code.empty() || b.output2 != a.output2))
            // Unseen but already held is no difference: only a mode the Send would change counts.
            out.push_back({door, item, "Door 2 mode not shown for a QEL1, yet a Send writes it",
                           std::string("OP2 ") + modeName(a.output2), "", i});
        // A slot without a code on either side is unused, so differing output modes there are not
        // reported.
        if (a.code.empty() && b.code.empty())
            continue;
        if (b.code.empty()) {
            out.push_back({Difference::Kind::UserAdded, item, "added", shown(a), "", i});
        } else if (a.code.empty()) {
            out.push_back({Difference::Kind::UserRemoved, item, "removed", "", shown(b), i});
        } else {
            const bool code = a.code != b.code;
            const bool outputs = a.output1 != b.output1 || (two && a.output2 != b.output2);
            if (!code && !outputs)
                continue;
            Difference diff{Difference::Kind::UserChanged, item, "", "", "", i};
            diff.Change = code && outputs ? "code and outputs changed" : code ? "code changed" : "outputs changed";
            // The texts are filled for changed outputs only. A code change alone leaves them
            // empty, even with showCodes.
            if (outputs) {
                diff.Mine = modes(a, two);
                diff.Theirs = modes(b, two);
            }
            out.push_back(std::move(diff));
        }
    }
}

} // namespace

// Parts without text are dropped together with their separators: with mineName "file", an added
// user gives "User 007: added (file: OP1 Toggle)", and a changed management code gives no brackets
// at all.
std::string DifferenceLine(const Difference &d, std::string_view mineName)
{
    std::string line = d.Item + ": " + d.Change;
    if (!d.Mine.empty() || !d.Theirs.empty()) {
        line += " (";
        if (!d.Mine.empty())
            line += std::string(mineName) + ": " + d.Mine;
        if (!d.Mine.empty() && !d.Theirs.empty())
            line += "; ";
        if (!d.Theirs.empty())
            line += "decoder: " + d.Theirs;
        line += ")";
    }
    return line;
}

LinkResult CompareWithDecoder(Link &link, Progress &progress, Prompter &prompter,
                              const DecoderSettings &mine, const UserTable &myUsers,
                              const CodeBytes &login, std::vector<Difference> &out,
                              GetModel *decoder, const DiffOptions &options)
{
    out.clear();
    const SettingsModel start = SettingsModel::Start();
    GetModel scratch;
    scratch.Settings = start.Settings;
    scratch.Users = start.Users;
    // A series-1 decoder does not tell its type: it is taken to be the one mine has.
    scratch.Settings.DecoderType = mine.DecoderType;
    scratch.TypeSeriesChanged();
    scratch.ManagementCodeBytes = login;
    const LinkResult r = GetFromDecoder(link, progress, prompter, scratch, true, true);
    if (r == LinkOk)
        out = DiffModels(mine, myUsers, scratch.Settings, scratch.Users, options);
    // Copied whatever the read returned. After a failure it may still hold start values, so a
    // caller has to look at the result first.
    if (decoder)
        *decoder = scratch;
    return r;
}

} // namespace qel
