#pragma once
// The link layer shared by identification, Get and Send: frames with their additive
// checksum, the input flush, Delay, the result of every step and the progress it reports.
#include <array>
#include <cstddef>
#include <cstdint>

#include "comm/Codec.h"
#include "comm/Link.h"

namespace qel {

// The small integer every step of a Get or Send returns; only the Get and Send entry points
// turn it into a message.
enum LinkResult : int {
    LinkCancelled = -1,       // the user answered Cancel or No
    LinkOk = 0,
    LinkNoResponse = 1,       // an expected reply byte did not arrive
    LinkRefused = 2,          // 'B' to the login or the read-memory command
    LinkUnexpected = 3,       // a reply of the wrong length or value; clear users not confirmed
    LinkDataError = 4,        // block checksum failed twice, or a code block came incomplete
    LinkUserWriteFailed = 5,
    LinkSettingWriteFailed = 6,
    LinkPortNotOpened = 7,
    LinkSeries1Settings = 10, // settings alone were to be sent to a series-1 decoder
};

// Reply and acknowledgement bytes.
constexpr std::uint8_t ReplyDone = 'F';      // decoder: carried out; PC: block good, next one
constexpr std::uint8_t ReplyRefused = 'B';   // decoder: refused; PC: block bad, send it again
constexpr std::uint8_t AckSettingsOnly = 'D'; // PC: settings block good, no code blocks
constexpr std::uint8_t ReplyConflict = ']';  // decoder: the code sits in another slot

// Address words of the commands (high byte 0xFF).
constexpr std::uint8_t CmdLogin = 0xFD;
constexpr std::uint8_t CmdTypeSeries = 0xFA;
constexpr std::uint8_t CmdRevision = 0xF9;
constexpr std::uint8_t CmdReadMemory = 0xFE;
constexpr std::uint8_t CmdSetManagementCode = 0xFF;
constexpr std::uint8_t CmdClearUsers = 0xFB;

constexpr std::uint8_t ShortFrameMark = 0xEC;
constexpr std::uint8_t PairFrameMark = 0xED;

// One buffer holds every frame form: a long frame is bytes 0-11, a short frame bytes 4-11
// (byte 4 = 0xEC), a pair frame bytes 0-12; the checksum goes right after the last byte.
using FrameBuffer = std::array<std::uint8_t, 14>;

// A long frame: the management code, address word 0xFF<command>, zero data.
FrameBuffer LongCommandFrame(const CodeBytes &managementCode, std::uint8_t command);

// Sum of the bytes modulo 256.
std::uint8_t Checksum(const std::uint8_t *data, std::size_t n);

// Puts the checksum of bytes 0..n-1 into byte n and writes the n + 1 bytes at once.
void SendFrame(Link &link, std::uint8_t *frame, std::size_t n);

// A line that keeps sending (a babbling peer) would hold a loop that reads until it falls
// silent for ever. These bounds lie far above anything a decoder sends in one go.
constexpr std::size_t MaxFlushBytes = 4096;
constexpr std::uint32_t MaxFlushMs = 2000;

// Reads and drops whatever waits in the input, at most MaxFlushBytes bytes or MaxFlushMs.
void FlushInput(Link &link);

// Waits ms milliseconds of the link's clock, letting events run when pump is set; returns
// the time that passed. The tick difference is unsigned, so a wrap of the counter is harmless.
std::uint32_t Delay(Link &link, std::uint32_t ms, bool pump);

// Reads one byte; false when none came within the time-outs.
bool ReadByte(Link &link, std::uint8_t &byte);
void WriteByte(Link &link, std::uint8_t byte);

// The progress bar as the exchanges drive it: a maximum and a position that steps forward
// and back. The window mirrors it into its ProgressBar, the command line into a text bar.
class Progress {
public:
    virtual ~Progress() = default;
    void SetMaximum(int maximum)
    {
        maximum_ = maximum;
        Changed();
    }
    void AddToMaximum(int delta) { SetMaximum(maximum_ + delta); }
    int Maximum() const { return maximum_; }
    void SetPosition(int position)
    {
        position_ = position;
        Changed();
    }
    void Add(int delta) { SetPosition(position_ + delta); }
    int Position() const { return position_; }

    // Brackets a long wait that moves no step (the decoder erasing its codes, seconds), so
    // that a face can show that work goes on; position and maximum stay as they are.
    void BeginWait()
    {
        waiting_ = true;
        WaitChanged();
    }
    void EndWait()
    {
        waiting_ = false;
        WaitChanged();
    }
    bool Waiting() const { return waiting_; }

protected:
    virtual void Changed() {}
    virtual void WaitChanged() {}

private:
    bool waiting_ = false;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace qel
