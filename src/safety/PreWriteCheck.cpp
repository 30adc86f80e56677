/*
 * Compares the decoder shape shown with the one that answered and sorts the users a Send would
 * treat unexpectedly into the lists of PreWriteFindings. CheckBeforeWrite fills the lists;
 * PreWriteQuestionText words them before the Send and PreWriteDoneLines afterwards, both naming
 * slots through SlotRanges. AskBeforeWrite and AskSeries1Type put their questions through the
 * Prompter and turn the button number into a bool or a type.
 */
#include "safety/PreWriteCheck.h"

#include "comm/GetSend.h"
#include "model/UserTable.h"

#include <algorithm>
#include <cstdio>

namespace qel {

namespace {

std::string typeName(int type) { return type == 0 ? "QEL1" : "QEL2"; }

std::string users(std::size_t n) { return std::to_string(n) + (n == 1 ? " user" : " users"); }

} // namespace

std::string ShapeName(const DecoderShape &s)
{
    return typeName(s.DecoderType) + " Series " + std::to_string(s.DecoderSeries + 1) + " (" +
           std::to_string(s.UserCount) + " users)";
}

PreWriteFindings CheckBeforeWrite(const UserTable &table, const DecoderShape &shown,
                                  const DecoderShape &decoder)
{
    PreWriteFindings f;
    f.Shown = shown;
    f.Decoder = decoder;
    const int shownCount = std::clamp(shown.UserCount, 0, MaxUsers);
    const int heldCount = std::clamp(decoder.UserCount, 0, MaxUsers);
    const bool shownTwoDoor = shown.DecoderType != 0;
    const bool heldTwoDoor = decoder.DecoderType != 0;
    for (int i = 0; i < std::max(shownCount, heldCount); ++i) {
        const UserSlot &u = table[i];
        // A slot without a code is no user; a Door 2 mode left in it gives no finding.
        if (u.code.empty())
            continue;
        // A user left out altogether is counted once here and not again for Door 2.
        if (i >= heldCount) {
            f.UsersNotFitting.push_back(i);
            continue;
        }
        // There is no continue here, so a hidden code goes on to the Door 2 tests. Slot 650 with a
        // code and a Door 2 mode, held by a QEL1 window of 600 users and sent to a QEL2 of 800,
        // lands in both HiddenCodes and DoorTwoUnseen.
        if (i >= shownCount)
            f.HiddenCodes.push_back(i);
        if (u.output2 == Disabled)
            continue;
        // The mode counts as dropped only where it was shown: in a two-door window and within its
        // user count. Otherwise it is only a note, which NeedsAnswer leaves out.
        if (!heldTwoDoor)
            (shownTwoDoor && i < shownCount ? f.DoorTwoDropped : f.DoorTwoIgnored).push_back(i);
        else if (!shownTwoDoor)
            f.DoorTwoUnseen.push_back(i);
    }
    return f;
}

// Expects rising slot numbers, as CheckBeforeWrite makes them: {400, 401, 402, 805} gives "User
// 400-402, User 805". An empty list gives an empty text.
std::string SlotRanges(const std::vector<int> &slots, int most)
{
    std::string text;
    int ranges = 0;
    std::size_t k = 0;
    while (k < slots.size()) {
        std::size_t end = k;
        while (end + 1 < slots.size() && slots[end + 1] == slots[end] + 1)
            ++end;
        // What is left over is counted in slots, not ranges: with most at 1, {4, 5, 9, 10} names
        // the first pair and passes 2 to AndMore.
        if (ranges == most) {
            text += AndMore(" and ", slots.size() - k);
            break;
        }
        if (ranges > 0)
            text += ", ";
        text += UserSlotName(slots[k]);
        if (end > k) {
            char last[8];
            std::snprintf(last, sizeof last, "-%.3d", slots[end]);
            text += last;
        }
        ++ranges;
        k = end + 1;
    }
    return text;
}

// A list without slots adds no line; with all of them empty, only the two shapes and the final
// question remain.
std::string PreWriteQuestionText(const PreWriteFindings &f, std::string_view mineName)
{
    std::string text = "This QEL is a " + ShapeName(f.Decoder) + "; the " + std::string(mineName) +
                       " holds a " + ShapeName(f.Shown) + ".\n";
    if (!f.UsersNotFitting.empty())
        text += "\n" + users(f.UsersNotFitting.size()) + " will not be sent: the QEL has no room for " +
                SlotRanges(f.UsersNotFitting) + ".";
    if (!f.DoorTwoDropped.empty())
        text += "\n" + users(f.DoorTwoDropped.size()) +
                " will lose their Door 2 mode: a QEL1 has one door (" + SlotRanges(f.DoorTwoDropped) + ").";
    if (!f.DoorTwoUnseen.empty())
        text += "\n" + users(f.DoorTwoUnseen.size()) + " will be sent with a Door 2 mode the " +
                std::string(mineName) + " does not show (" + SlotRanges(f.DoorTwoUnseen) + ").";
    if (!f.HiddenCodes.empty())
        text += "\n" + std::to_string(f.HiddenCodes.size()) +
                (f.HiddenCodes.size() == 1 ? " code" : " codes") + " beyond the " +
                std::to_string(f.Shown.UserCount) + " users the " + std::string(mineName) +
                " shows will be sent (" + SlotRanges(f.HiddenCodes) + ").";
    if (!f.DoorTwoIgnored.empty())
        text += "\n" + users(f.DoorTwoIgnored.size()) +
                " carry a Door 2 mode, which a QEL1 does not use; it is not sent.";
    return text + "\n\nSend anyway?";
}

std::vector<std::string> PreWriteDoneLines(const PreWriteFindings &f, std::string_view mineName)
{
    std::vector<std::string> lines;
    if (!f.UsersNotFitting.empty())
        lines.push_back("left out: " + users(f.UsersNotFitting.size()) + " (" + SlotRanges(f.UsersNotFitting) +
                        "), the decoder holds " + std::to_string(f.Decoder.UserCount));
    if (!f.DoorTwoDropped.empty())
        lines.push_back("Door 2 mode left out: " + users(f.DoorTwoDropped.size()) + " (" +
                        SlotRanges(f.DoorTwoDropped) + "), the decoder has one door");
    if (!f.DoorTwoUnseen.empty())
        lines.push_back("Door 2 mode sent though the " + std::string(mineName) + " is a QEL1: " +
                        users(f.DoorTwoUnseen.size()) + " (" + SlotRanges(f.DoorTwoUnseen) + ")");
    if (!f.HiddenCodes.empty())
        lines.push_back("sent beyond the " + std::string(mineName) + "'s " + std::to_string(f.Shown.UserCount) +
                        " users: " + std::to_string(f.HiddenCodes.size()) +
                        (f.HiddenCodes.size() == 1 ? " code (" : " codes (") + SlotRanges(f.HiddenCodes) + ")");
    if (!f.DoorTwoIgnored.empty())
        lines.push_back("Door 2 mode ignored: " + users(f.DoorTwoIgnored.size()) + " (" +
                        SlotRanges(f.DoorTwoIgnored) + "), a QEL1 has one door");
    return lines;
}

// Yes is button 1, so any other answer stops the Send. NeedsAnswer is not looked at here; whether
// to ask is up to the caller.
bool AskBeforeWrite(Prompter &prompter, const PreWriteFindings &f, std::string_view mineName)
{
    return prompter.Ask(PreWriteTitle, PreWriteQuestionText(f, mineName), "Yes\r\nNo", 2, 2) == 1;
}

int AskSeries1Type(Prompter &prompter, int current)
{
    // Buttons count from 1 and types from 0: current 1 makes button 2 (QEL2) the default, and
    // answer 2 returns 1. Any answer but 1 or 2 returns -1, as Cancel does.
    const int answer = prompter.Ask(Series1TypeTitle, Series1TypeText, "QEL1\r\nQEL2\r\nCancel", 1,
                                    current == 1 ? 2 : 1);
    return answer == 1 ? 0 : answer == 2 ? 1 : -1;
}

} // namespace qel
