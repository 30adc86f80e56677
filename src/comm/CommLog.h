#pragma once
// The communication log support asks for when a decoder does not answer as expected: every
// byte written and read, with its time and the read's outcome, named by what it is in the
// protocol. User codes open doors and the management code guards the decoder, so no code
// (nor a checksum that would give away its sum) ever reaches the text: they read "**".
//
// Recording is cheap (raw bytes and a time stamp into two vectors); the naming and masking
// happen once, when the exchange is over, and the raw bytes are wiped then.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/Link.h"

namespace qel {

// Raw events of one exchange, as the side that owns the port saw them.
class CommRecorder {
public:
    enum class Kind : std::uint8_t { Write, Read, Open, OpenFailed, Close, Clear };
    struct Event {
        std::uint64_t Us;      // microseconds from the exchange's start
        std::uint32_t Offset;  // into Bytes()
        std::uint32_t Asked;   // reads: bytes asked for; writes: bytes written
        std::uint32_t Got;     // reads: bytes that arrived
        std::int32_t TimeoutMs; // reads: the read time-out constant in force; -1: none
        Kind What;
    };
    // Microseconds of a monotonic clock; the default is the steady clock.
    using Clock = std::function<std::uint64_t()>;

    explicit CommRecorder(Clock clock = {});
    ~CommRecorder();
    CommRecorder(const CommRecorder &) = delete;
    CommRecorder &operator=(const CommRecorder &) = delete;

    // Forgets what was recorded and starts the exchange's clock.
    void Start();
    void Wrote(const std::uint8_t *data, std::size_t n);
    void Read(const std::uint8_t *data, std::size_t asked, std::size_t got, int timeoutMs);
    void Mark(Kind what);

    const std::vector<Event> &Events() const { return events_; }
    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }
    bool Empty() const { return events_.empty(); }
    // Overwrites the raw bytes (they hold codes) and forgets them.
    void Wipe();

private:
    std::uint64_t now() const;

    Clock clock_;
    std::uint64_t start_ = 0;
    std::vector<Event> events_;
    std::vector<std::uint8_t> bytes_;
};

// Wraps any link and records what passes through it. The window, qelctl and the tests use
// this one decorator, so their logs read the same.
class CommLogLink : public Link {
public:
    CommLogLink(Link &inner, CommRecorder &recorder);

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return inner_.PortName(); }
    void Write(const std::uint8_t *data, std::size_t n) override;
    std::size_t Read(std::uint8_t *data, std::size_t n) override;
    std::size_t InputCount() override { return inner_.InputCount(); }
    void ClearBuffers() override;
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override { inner_.Idle(); }

    Link &Inner() { return inner_; }

private:
    Link &inner_;
    CommRecorder &recorder_;
};

// How the recorded bytes are to be read.
enum class CommStream {
    Frames,    // command frames, replies and memory blocks (Get, Send, compare)
    BulkCodes, // the interface module's code stream during Bulk Add
};
// Whose port the recording was made on: the program's, or the decoder's (the simulator).
enum class CommSide { Program, Decoder };

// What the header of one exchange says.
struct ExchangeHeader {
    std::string Started; // local date and time
    std::string Port;
    std::string Program; // program name and version
    std::string Asked;   // "Get Settings & Users", "Bulk Add", ...
    std::string Result;  // result number and its message, or what came of it
};

// One exchange as text: the header, then one line per frame or read (a memory block with
// its records on the lines under it). Every code and every checksum over a code reads "**".
std::string FormatExchange(const ExchangeHeader &header, const CommRecorder &recording,
                           CommStream stream, CommSide side = CommSide::Program);

// The result line's text: the number, and the message with its line breaks flattened.
std::string ResultText(int result, const std::string &title, const std::string &text);

// The last exchanges, newest last, as finished text.
class CommLogStore {
public:
    static constexpr std::size_t Capacity = 20;
    void Add(std::string exchangeText);
    std::size_t Count() const { return exchanges_.size(); }
    const std::deque<std::string> &Exchanges() const { return exchanges_; }
    // The whole file: a title line, then each exchange numbered from the oldest kept.
    std::string FileText() const;

private:
    std::deque<std::string> exchanges_;
};

} // namespace qel
