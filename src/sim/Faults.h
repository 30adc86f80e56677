#pragma once
// Faults the simulated decoder can be told to commit, each at a chosen exchange.
//
// A Fault names what goes wrong (Kind), where (At, and Index for the block, location or
// slot; -1 matches any), after how many matching exchanges have gone well (Skip), how many
// times in a row it happens (Times), and a kind-specific Value. Text form, used by
// `qelctl simulate --fault` and handy in test tables:
//
//     kind[@step[:index]][+skip][*times][=value]
//
//     no-reply@login            the login frame goes unanswered
//     reply-b@door:83           'B' instead of the reply (the same as refuse-setting@door:83)
//     refuse-login              'B' to the login although the code is right
//     wrong-header=3            the memory read starts with header byte 0x03
//     bad-checksum@settings*2   the settings block's checksum is wrong twice running
//     bad-checksum@code-block:3 code block 3 comes once with a wrong checksum
//     short-block@code-block:0=100   only 100 bytes of code block 0, no checksum
//     stray-before@type-query=2 two stray bytes in front of the reply
//     stray-after@login=3       three stray bytes after the reply
//     unanswered-user@user:5    the write of slot 5 gets no reply (no-reply@user:5)
//     conflict@user:7=300       slot 7's write is answered ']' 01 2C
//     conflict-no-slot@user:7   slot 7's write is answered ']' alone
//     drop@code-block:2         the decoder falls silent for good from there on
//     drop@frame:4              ... from the fifth frame it receives
//     babble@user:5             slot 5's write is answered by bytes that never stop (0x00,
//                               or Value) until the port closes
//     drop-write@user:500       slot 500's write is confirmed with 'F' but not stored
//     drop-write@door:83        the same for a setting
//
// Steps: login, type-query, confirm (the short type query), revision, read-header,
// settings (the settings block), code-block, set-code, clear, option, door, user, frame
// (any frame, Index counting received frames from 0).
#include <optional>
#include <string>
#include <string_view>

namespace qel::sim {

enum class Step {
    Frame,
    Login,
    TypeQuery,
    Confirmation,
    RevisionQuery,
    ReadHeader,
    SettingsBlock,
    CodeBlock,
    SetManagementCode,
    ClearUsers,
    Option,      // Index: location 90..99
    DoorSetting, // Index: location 80..89 (Door: 1, 2, or 0 for either)
    UserWrite,   // Index: slot (a pair write matches its first slot)
};

enum class FaultKind {
    NoReply,           // the frame is ignored: no reply, nothing carried out
    ReplyB,            // 'B' instead of the reply, nothing carried out
    WrongHeader,       // read-header: Value is the header byte sent (default 0x03)
    BadChecksum,       // settings / code-block: checksum byte off by one
    ShortBlock,        // settings / code-block: only Value bytes (default half), no checksum
    StrayBytesBefore,  // Value bytes (default 2) of noise in front of the reply
    StrayBytesAfter,   // Value bytes (default 2) of noise after the reply
    SlotConflict,      // user: ']' and the slot number Value; the write is not carried out
    ConflictWithoutSlot, // user: ']' alone
    DropLink,          // silent from here on: nothing is answered any more
    Babble,            // instead of the reply, byte Value (default 0x00) without end
    DropWrite,         // the reply as usual, but the write is not carried out
};

struct Fault {
    FaultKind Kind = FaultKind::NoReply;
    Step At = Step::Frame;
    int Index = -1;
    int Door = 0;
    int Skip = 0;
    int Times = 1;
    int Value = -1;

    bool operator==(const Fault &) const = default;
};

// Reads the text form above; nullopt (and a reason in *error) when it does not parse.
std::optional<Fault> ParseFault(std::string_view text, std::string *error = nullptr);
std::string FaultToString(const Fault &fault);
// One line per fault kind and per step name, for usage texts.
std::string FaultHelp();

} // namespace qel::sim
