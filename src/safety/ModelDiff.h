#pragma once
// What differs between two models of a decoder: the window's (or a file's) and the one a
// read of the decoder gives. Settings are named by their captions and shown as the window
// shows them; users by slot. The management code and changed user codes are only said to be
// changed, never shown side by side.
#include <string>
#include <string_view>
#include <vector>

#include "comm/GetSend.h"
#include "model/DecoderSettings.h"
#include "model/UserTable.h"

namespace qel {

struct Difference {
    enum class Kind {
        Decoder, Setting, ManagementCode, UserAdded, UserRemoved, UserChanged, UserNotHeld,
        DoorTwoNotHeld, // a Door 2 mode a one-door decoder cannot hold
        DoorTwoUnseen,  // a Door 2 mode a one-door window does not show, written to a two-door decoder
        HiddenCode,     // a code beyond the users shown that a Send would write
    };
    Kind What = Kind::Setting;
    std::string Item;   // "Door 1 ELC time", "Management Code", "User 007"
    std::string Change; // "changed", "added", "removed", "code changed", ...
    std::string Mine;   // the window's or file's value, when shown
    std::string Theirs; // the decoder's value, when shown
    int Slot = -1;      // users only

    bool operator==(const Difference &) const = default;
};

// What to compare: a file that holds only settings or only users is compared on that alone.
// Codes of users added, removed or without room are shown only with ShowCodes.
struct DiffOptions {
    bool Settings = true;
    bool Users = true;
    bool ShowCodes = false;
};

// mine: what the window or file holds; decoder: what the decoder was read as (its type and
// series as identified, Users.ActiveUserCount as many users as it holds). Door 2 and the
// series-3 options count only where the decoder has them. The users a Send would leave out
// or write unseen are listed as the check before a Send finds them.
std::vector<Difference> DiffModels(const DecoderSettings &mine, const UserTable &myUsers,
                                   const DecoderSettings &decoder, const UserTable &decoderUsers,
                                   const DiffOptions &options = {});

// Reads the decoder as a Get into a freshly started window would (logged in with `login`;
// nothing of mine changes) and lists what differs from mine. A failed read shows its Get
// message through the prompter and leaves out empty. decoder, when given, receives what
// was read.
LinkResult CompareWithDecoder(Link &link, Progress &progress, Prompter &prompter,
                              const DecoderSettings &mine, const UserTable &myUsers,
                              const CodeBytes &login, std::vector<Difference> &out,
                              GetModel *decoder = nullptr, const DiffOptions &options = {});

// One line: "Door 1 ELC time: changed (file: 20; decoder: 10)". mineName names the window's
// side ("file", "window").
std::string DifferenceLine(const Difference &d, std::string_view mineName);

} // namespace qel
