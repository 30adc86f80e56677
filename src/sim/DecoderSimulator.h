#pragma once
// A QEL decoder behind its interface module, seen from the serial line: it takes the bytes
// the program writes, each with the time it arrives, and produces reply bytes, each with
// the time it has fully arrived at the program (at 115200 baud 8N1 a byte takes 86.8 us).
//
// Time is whatever clock the caller runs (a virtual one in SimulatedLink, the monotonic
// clock in the pseudo-terminal runner), in nanoseconds. The simulator only moves when told
// to: AdvanceTo(t) carries out everything that happens up to t, in order of time.
//
// Choices where the program does not care what the decoder sends:
// - The login reply is 'F', the type byte, the series byte, the revision letter (or a
//   blank), the number of code blocks, and the sum of those five bytes.
// - After a door setting at location 81 (egress) or 84 (door input) is accepted, the
//   decoder reports that door's input: two more bytes, the door number and 0x00.
// - Short frames (0xEC / 0xED) are understood by series 3 only, and only after a login
//   with the right code; series 1 and 2 ignore them.
// - In program mode, or while it holds no management code (all nibbles 0xF), the decoder
//   accepts any code; otherwise long frames must carry the code it holds. This is how a
//   Send can give a decoder a new code: the login and the read already carry the new one.
// - Series 3 revisions none and 'a' refuse settings with 'B' unless in program mode;
//   two-door revisions none, 'a' and 'b' answer 'B' to location 88 although they store it.
// - A frame with a wrong checksum is dropped and the decoder resynchronises byte by byte; a
//   frame broken off for more than FrameGapMs is forgotten.
// - A memory read waits AckTimeoutMs for each acknowledgement, then gives up (this is what
//   a series-1 decoder does when the program reads settings only and sends none).
#include <cstdint>
#include <functional>
#include <deque>
#include <string>
#include <vector>

#include "sim/DecoderMemory.h"
#include "sim/Faults.h"

namespace qel::sim {

constexpr std::uint64_t NsPerMs = 1'000'000;
// 10 bits (start, 8 data, stop) at 115200 baud.
constexpr std::uint64_t ByteTimeNs = 86'806;

enum class QelType { QEL1 = 1, QEL2 = 2 }; // the type byte on the wire
enum class Identification { Auto, TwoByte, ThreeByte };

struct SimUser {
    int Slot = 0;
    std::string Code;
    int OP1 = 1; // OutputMode
    int OP2 = 1;
};

struct SimTiming {
    std::uint64_t ByteNs = ByteTimeNs; // 0: replies leave at once (no line pacing)
    int CommandMs = 2;                 // login, queries, memory read header, acknowledgements
    int SettingWriteMs = 12;           // one setting location into EEPROM
    int UserWriteMs = 6;               // one user record; a pair takes twice as long
    int InputReportMs = 20;            // the extra bytes after locations 81 and 84
    int ClearSeries3Ms = 1500;         // erasing the user image
    int ClearSeries2Ms = 6000;
    int AckTimeoutMs = 1500;           // memory read: waiting for 'F' / 'D' / 'B'
    int FrameGapMs = 100;              // a pause this long inside a frame drops it
    int SessionMs = 60000;             // a login holds this long without frames
    int BulkQuietMs = 1500;            // port open and silent this long: bulk add is running
    int BulkReplyTimeoutMs = 3000;     // the module waits this long for 'F' / 0xC2
    int BulkGapMs = 700;               // between two presented codes
};

struct SimConfig {
    QelType Type = QelType::QEL2;
    int Series = 3;          // 1, 2 or 3
    char Revision = 'c';     // series 3: the revision letter, 0 for none
    Identification Ident = Identification::Auto; // Auto: three-byte from revision 'c' on
    bool ProgramMode = false;
    bool ReportInputs = true; // the two bytes after locations 81 and 84
    DecoderSettings Settings; // initial settings and management code (type/series unused)
    std::vector<SimUser> Users;
    std::vector<std::string> BulkCodes; // presented at the keypad while bulk add runs
    SimTiming Timing;
    std::vector<Fault> Faults;
};

enum class FrameForm { Long, Short, Pair };
struct ReceivedFrame {
    FrameForm Form;
    std::vector<std::uint8_t> Bytes; // with the checksum
    std::uint64_t TimeNs;
};

class DecoderSimulator {
public:
    explicit DecoderSimulator(SimConfig config = {});

    // --- the line ---
    // A byte from the program that has fully arrived at time t (non-decreasing).
    void Receive(std::uint8_t byte, std::uint64_t t);
    // Carries out everything due up to t.
    void AdvanceTo(std::uint64_t t);
    // Earliest time at which something is due (input, a timer), or UINT64_MAX.
    std::uint64_t NextEventTime() const;
    // The first reply byte that will have arrived by `limit`, running the simulator as far as
    // needed to be sure no earlier byte can still appear. Returns false if none.
    bool PeekOutput(std::uint64_t limit, std::uint64_t &due, std::uint8_t &byte);
    void PopOutput(std::size_t n = 1);
    // Copies the first n queued reply bytes (n <= OutputQueued()).
    void CopyOutput(std::uint8_t *to, std::size_t n) const;
    // Output bytes queued (due at any time), and the due time of the first.
    std::size_t OutputQueued() const { return out_.size(); }
    std::uint64_t FirstOutputDue() const { return out_.empty() ? UINT64_MAX : out_.front().Due; }
    // Reply bytes that have fully arrived by t.
    std::size_t OutputArrivedBy(std::uint64_t t);
    // Forgets reply bytes that have arrived by t (a purge of the program's input buffer).
    void DiscardOutputUpTo(std::uint64_t t);
    // The program opened or closed the port (drives the bulk-add code stream).
    void PortOpened(std::uint64_t t);
    void PortClosed(std::uint64_t t);
    // One code presented once, beside the configured ones (its characters as the module sends
    // them; '*' and '#' become ':' and ';'): at once when the port is open and the stream is
    // idle, otherwise as soon as the stream gets to it.
    void PresentBulkCode(const std::string &code, std::uint64_t t);
    // Told of each presented code's outcome: the reply byte, or -1 when none came.
    std::function<void(const std::string &code, int reply)> OnBulkReply;

    // --- the decoder ---
    const DecoderMemory &Memory() const { return mem_; }
    DecoderMemory &Memory() { return mem_; }
    void SetProgramMode(bool on) { cfg_.ProgramMode = on; }
    bool ProgramMode() const { return cfg_.ProgramMode; }
    void AddFault(const Fault &f) { faults_.push_back({f, f.Skip, f.Times}); }
    bool LinkDropped() const { return dropped_; }
    bool Babbling() const { return babbling_; }
    const SimConfig &Config() const { return cfg_; }
    int UserCapacity() const;
    int CodeBlockCount() const;

    // --- what happened, for tests ---
    const std::vector<ReceivedFrame> &Frames() const { return frames_; }
    // Replies of the program to each presented bulk code: 'F', 0xC2, or -1 for none.
    const std::vector<int> &BulkReplies() const { return bulkReplies_; }
    int AcknowledgementsReceived() const { return acks_; }

private:
    struct OutByte {
        std::uint64_t Due;
        std::uint8_t Byte;
    };
    struct InByte {
        std::uint64_t Time;
        std::uint8_t Byte;
    };
    struct ArmedFault {
        Fault F;
        int Skip;
        int Left;
    };
    // What the faults armed for one exchange ask for.
    struct Hits {
        bool NoReply = false, ReplyB = false, BadChecksum = false, ShortBlock = false,
             Drop = false, Conflict = false, ConflictNoSlot = false, WrongHeader = false,
             Babble = false, DropWrite = false;
        int ShortBytes = -1, StrayBefore = 0, StrayAfter = 0, ConflictSlot = 0, Header = 3,
            BabbleByte = 0;
    };
    enum class State { Idle, AwaitSettingsAck, AwaitCodeAck };
    enum class Bulk { Off, Quiet, AwaitReply, Gap };

    void processInput(const InByte &in);
    void processTimer(std::uint64_t t);
    void feedParser(std::uint8_t byte, std::uint64_t t);
    void handleFrame(FrameForm form, const std::vector<std::uint8_t> &f, std::uint64_t t);
    void handleAck(std::uint8_t byte, std::uint64_t t);
    void bulkByte(std::uint8_t byte, std::uint64_t t);

    Hits takeFaults(Step step, int index, int door = 0);
    // Queues a reply `delayMs` after t, shaped by the faults of its exchange.
    void reply(std::uint64_t t, int delayMs, std::vector<std::uint8_t> bytes, const Hits &h);
    void transmit(std::uint64_t t, const std::vector<std::uint8_t> &bytes);
    void sendSettingsBlock(std::uint64_t t);
    void sendCodeBlock(std::uint64_t t);
    void startBulkCode(std::uint64_t t);

    bool threeByteIdent() const;
    std::uint8_t seriesByte() const { return static_cast<std::uint8_t>(0x20 + cfg_.Series); }
    bool earlyRevision() const { return cfg_.Series == 3 && (cfg_.Revision == 0 || cfg_.Revision == 'a'); }

    SimConfig cfg_;
    DecoderMemory mem_;
    std::vector<ArmedFault> faults_;

    std::deque<InByte> in_;
    std::deque<OutByte> out_;
    std::uint64_t lineFree_ = 0; // when the decoder's transmitter is free again
    std::uint64_t now_ = 0;

    std::vector<std::uint8_t> frame_;
    std::uint64_t lastByte_ = 0;
    std::uint64_t lastFrame_ = 0;
    int frameCount_ = 0;
    bool session_ = false;
    bool dropped_ = false;
    std::uint64_t busyUntil_ = 0;

    State state_ = State::Idle;
    std::uint64_t stateTimer_ = UINT64_MAX;
    int block_ = 0;          // code block being sent
    std::uint8_t pendingHeader_ = 1; // header byte of the next settings block

    Bulk bulk_ = Bulk::Off;
    std::uint64_t bulkTimer_ = UINT64_MAX;
    std::size_t bulkNext_ = 0;
    bool portOpen_ = false;
    std::deque<std::string> bulkQueue_; // codes presented once
    std::string bulkCurrent_;
    void bulkReply(int reply);
    bool presentNextBulkCode(std::uint64_t t);
    void transmitBulkCode(const std::string &code, std::uint64_t t);

    // A babbling line: bytes queued chunk by chunk as time passes, until the port closes.
    bool babbling_ = false;
    std::uint8_t babbleByte_ = 0;
    std::uint64_t babbleTimer_ = UINT64_MAX;
    void babbleChunk(std::uint64_t t);

    std::vector<ReceivedFrame> frames_;
    std::vector<int> bulkReplies_;
    int acks_ = 0;
};

} // namespace qel::sim
