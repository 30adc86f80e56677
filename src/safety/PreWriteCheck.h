#pragma once
// The check a Send makes after identification and before it reads or writes anything else:
// what the window (or a file) holds against the decoder that answered. Without it a Send
// would write codes the window does not show, or leave out users and Door 2 modes the
// decoder cannot hold, without a word. The window asks about the findings (default No) and
// the command line refuses them without --yes; both take them from here.
#include <string>
#include <string_view>
#include <vector>

#include "model/UserTable.h"

namespace qel {

class Prompter;

// A decoder as type, series and user count: the one the window shows, or the one identified.
struct DecoderShape {
    int DecoderType = 0;   // 0 QEL1, 1 QEL2
    int DecoderSeries = 2; // 0, 1, 2 for series 1, 2, 3
    int UserCount = 600;

    bool operator==(const DecoderShape &) const = default;
};

// "QEL2 Series 3 (800 users)"
std::string ShapeName(const DecoderShape &shape);

struct PreWriteFindings {
    DecoderShape Shown;   // what the window (file) shows
    DecoderShape Decoder; // what the decoder is
    // Users with a code that the window shows but the decoder has no slot for: left out.
    std::vector<int> UsersNotFitting;
    // Users whose Door 2 mode a one-door decoder cannot hold, shown by a two-door window.
    std::vector<int> DoorTwoDropped;
    // Door 2 modes on a one-door window sent to a two-door decoder: never shown, yet written.
    std::vector<int> DoorTwoUnseen;
    // Codes in slots beyond the window's user count that the decoder's count reaches: not
    // shown, yet written.
    std::vector<int> HiddenCodes;
    // Door 2 modes in a one-door window sent to a one-door decoder: they were never shown
    // and are not written. Worth a note, not a question.
    std::vector<int> DoorTwoIgnored;

    // Whether the Send would write something other than what is shown, or leave something out.
    bool NeedsAnswer() const
    {
        return !UsersNotFitting.empty() || !DoorTwoDropped.empty() || !DoorTwoUnseen.empty() ||
               !HiddenCodes.empty();
    }
};

// users: all 800 slots as held (beyond the shown count too).
PreWriteFindings CheckBeforeWrite(const UserTable &users, const DecoderShape &shown,
                                  const DecoderShape &decoder);

// "User 400-799, User 805": consecutive slots as one range; after `most` ranges, "and N more".
std::string SlotRanges(const std::vector<int> &slots, int most = 10);

inline constexpr const char *PreWriteTitle = "Check Before Sending";
// The question before the Send writes: each finding with its count and its users, then
// "Send anyway?". mineName names where the users come from ("window", "file").
std::string PreWriteQuestionText(const PreWriteFindings &f, std::string_view mineName);
// What a Send that went ahead did with the findings, one item per line ("left out: 2 users
// (User 598-599)"); empty when there were none.
std::vector<std::string> PreWriteDoneLines(const PreWriteFindings &f, std::string_view mineName);

// Asks the question above (Yes/No, default No); true to go on.
bool AskBeforeWrite(Prompter &prompter, const PreWriteFindings &f, std::string_view mineName);

// A series 1 does not report its type; what a Get reads and a Send writes for Door 2 depends
// on it. Asks QEL1 / QEL2 / Cancel with `current` (0 QEL1, 1 QEL2) as the default answer;
// returns the type chosen, or -1 for Cancel.
inline constexpr const char *Series1TypeTitle = "Decoder Type";
inline constexpr const char *Series1TypeText =
    "This QEL is a Series 1, which cannot tell whether it is a QEL1 or a QEL2.\n\n"
    "Which type is it? A QEL2 keeps the Door 2 mode of every user.";
int AskSeries1Type(Prompter &prompter, int current);

} // namespace qel
