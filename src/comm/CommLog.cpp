/*
 * Records the traffic of a link as raw events and later turns it into masked, readable text.
 * CommLogLink passes calls on to the wrapped link and reports them to a CommRecorder, whose events
 * point into one shared byte vector. FormatExchange hands the recording to a Formatter, which
 * replays the events in order and carries a context from one to the next, because the meaning of a
 * byte depends on what came before it. A recording made on the decoder's port is first cut into
 * the pieces the program would have seen. Formatting must come before Wipe or Start, which discard
 * the events.
 */
#include "comm/CommLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "comm/CodeAssembler.h"
#include "comm/Frames.h"
#include "comm/MemoryImage.h"

namespace qel {

// ---- recording ----------------------------------------------------------------------

CommRecorder::CommRecorder(Clock clock) : clock_(std::move(clock))
{
    // A Get of 800 users is about 4100 reads; growing past this is rare and harmless.
    events_.reserve(4608);
    bytes_.reserve(4608);
    start_ = now();
}

CommRecorder::~CommRecorder() { Wipe(); }

// An empty clock_ selects the steady clock. Event times are differences from start_, so an
// injected clock must not run backwards or the unsigned subtraction wraps.
std::uint64_t CommRecorder::now() const
{
    if (clock_)
        return clock_();
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void CommRecorder::Start()
{
    // Wiping comes first so that the time it takes is not counted in the new exchange.
    Wipe();
    start_ = now();
}

void CommRecorder::Wrote(const std::uint8_t *data, std::size_t n)
{
    // The offset is taken before the insert, so it names this event's first byte. An index stays
    // valid when the vector grows; a pointer would not.
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data, data + n);
    events_.push_back({now() - start_, offset, static_cast<std::uint32_t>(n),
                       static_cast<std::uint32_t>(n), -1, Kind::Write});
}

void CommRecorder::Read(const std::uint8_t *data, std::size_t asked, std::size_t got, int timeoutMs)
{
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    // Only the bytes that arrived are stored; asked is kept as a number, and the gap between the
    // two is what readInfo later reports as a time-out.
    bytes_.insert(bytes_.end(), data, data + got);
    events_.push_back({now() - start_, offset, static_cast<std::uint32_t>(asked),
                       static_cast<std::uint32_t>(got), timeoutMs, Kind::Read});
}

void CommRecorder::Mark(Kind what)
{
    events_.push_back({now() - start_, static_cast<std::uint32_t>(bytes_.size()), 0, 0, -1, what});
}

void CommRecorder::Wipe()
{
    // The raw bytes hold codes: overwrite them before the memory goes back.
    volatile std::uint8_t *p = bytes_.data();
    // The volatile pointer keeps the compiler from dropping these stores as dead. The loop must
    // run before clear(), after which size() is zero and nothing would be overwritten.
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        p[i] = 0;
    bytes_.clear();
    // The events go together with the bytes, since their offsets would otherwise point at data
    // that is gone.
    events_.clear();
}

// ---- the decorator ----------------------------------------------------------------------

CommLogLink::CommLogLink(Link &inner, CommRecorder &recorder) : inner_(inner), recorder_(recorder)
{
    // The protocol pumps through the outer link; the inner one's waits pump through its own.
    OnPump = [this] { inner_.Pump(); };
}

bool CommLogLink::Open()
{
    // The mark follows the attempt, because its kind depends on the outcome and its time then
    // includes the wait for the port.
    const bool ok = inner_.Open();
    recorder_.Mark(ok ? CommRecorder::Kind::Open : CommRecorder::Kind::OpenFailed);
    return ok;
}

void CommLogLink::Close()
{
    inner_.Close();
    recorder_.Mark(CommRecorder::Kind::Close);
}

void CommLogLink::Write(const std::uint8_t *data, std::size_t n)
{
    // Recording before sending keeps the bytes in the log even if the inner link throws, and puts
    // the time stamp ahead of the send.
    recorder_.Wrote(data, n);
    inner_.Write(data, n);
}

std::size_t CommLogLink::Read(std::uint8_t *data, std::size_t n)
{
    // Callers set the time-out constant on this outer link, so it is handed to the inner one
    // before each read. The same value is recorded, which makes the log show the constant that was
    // in force.
    inner_.SetReadTotalConstant(ReadTotalConstant());
    const std::size_t got = inner_.Read(data, n);
    recorder_.Read(data, n, got, ReadTotalConstant());
    return got;
}

void CommLogLink::ClearBuffers()
{
    inner_.ClearBuffers();
    recorder_.Mark(CommRecorder::Kind::Clear);
}

// ---- formatting -------------------------------------------------------------------------

namespace {

// How much of a byte is printed: both digits, neither, or the low digit alone. HideHigh exists for
// the last byte of a user record, where only the high nibble belongs to the code.
enum Mask : std::uint8_t { Show, Hide, HideHigh };

// Sixteen bytes take 16 * 3 - 1 = 47 characters, so a full row still leaves one blank in the
// column.
constexpr int HexWidth = 48; // sixteen bytes
// Ten digits keep the columns aligned up to 9,999,999,999 microseconds, about 2.7 hours; a longer
// time is printed whole and pushes the rest to the right.
constexpr std::size_t TimeWidth = 10;

const char *const HexDigits = "0123456789ABCDEF";

// Without a mask every byte is shown; otherwise mask must have n entries. The byte 0x5A prints as
// "5A" under Show, "**" under Hide and "*A" under HideHigh.
std::string hex(const std::uint8_t *b, std::size_t n, const Mask *mask = nullptr)
{
    std::string s;
    s.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        const Mask m = mask ? mask[i] : Show;
        s += m == Show ? HexDigits[b[i] >> 4] : '*';
        s += m == Hide ? '*' : HexDigits[b[i] & 0x0F];
    }
    return s;
}

// The parameter is unsigned, so a negative int would print as a huge number. Callers with signed
// values pass the magnitude or clamp to zero first.
std::string num(std::uint64_t v) { return std::to_string(v); }

std::string byteName(std::uint8_t b)
{
    // Printable ASCII is quoted, anything else is given in hex: 0x46 becomes 'F' and 0xC2 stays
    // 0xC2.
    if (b >= 0x20 && b < 0x7F)
        return std::string("'") + char(b) + "'";
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", b);
    return t;
}

// A user record shows its bytes only when no nibble of a code is in it (an erased slot).
bool recordErased(const std::uint8_t *r)
{
    // The low nibble of the last byte is ignored because it is no part of the code: FF FF FF FF F3
    // still counts as erased.
    return r[0] == 0xFF && r[1] == 0xFF && r[2] == 0xFF && r[3] == 0xFF && (r[4] & 0xF0) == 0xF0;
}

// Masks the code nibbles of a record of n (up to 5) bytes; false when nothing was hidden.
bool maskRecord(const std::uint8_t *r, std::size_t n, Mask *mask)
{
    // Only a whole record can be judged erased. A fragment is masked even if its bytes are all FF,
    // as the rest of it is unknown.
    if (n == UserRecordSize && recordErased(r))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        mask[i] = i < 4 ? Hide : HideHigh;
    return true;
}

// What a record holds, in words that keep the code out.
std::string recordText(const std::uint8_t *r)
{
    // Only the length of the decoded text leaves this function. A record whose first nibble is 0xF
    // reads as "empty" even if later nibbles are not 0xF, yet its bytes stay masked because
    // recordErased checks them all.
    const std::string code = DecodeCode(r);
    if (code.empty())
        return "empty";
    return "code of " + num(code.size()) + (code.size() == 1 ? " digit" : " digits");
}

// A state machine run once over a recording: ctx_ holds what the next bytes are expected to be,
// and writes and reads both move it on. It keeps a reference to the recorder, which must outlive
// it, and appends to out_, so one instance serves for one Run.
class Formatter {
public:
    Formatter(const CommRecorder &rec, CommStream stream, CommSide side)
        : rec_(rec), stream_(stream), side_(side)
    {
    }

    std::string Run()
    {
        for (const auto &e : rec_.Events()) {
            const std::uint8_t *b = rec_.Bytes().data() + e.Offset;
            // On the program's port a Write comes from the program; on the decoder's port a Read
            // does. Comparing the two conditions flips the direction for the decoder: a Read there
            // gives false == false, hence true.
            const bool fromProgram = (e.What == CommRecorder::Kind::Write) == (side_ == CommSide::Program);
            switch (e.What) {
            case CommRecorder::Kind::Open:
                // Bytes still held back belong before the note about the port, so they are written
                // out first.
                flushDecoderSide(e);
                // Each opening may start either kind of session, so the decision is left to the
                // first bytes that follow.
                session_ = Session::Unknown;
                note(e, "port opened");
                break;
            case CommRecorder::Kind::OpenFailed: note(e, "port could not be opened"); break;
            case CommRecorder::Kind::Close:
                flushDecoderSide(e);
                note(e, "port closed");
                break;
            case CommRecorder::Kind::Clear: note(e, "input and output buffers cleared"); break;
            case CommRecorder::Kind::Write:
            case CommRecorder::Kind::Read:
                // A Bulk Add recording has no frames or blocks, so it bypasses the context
                // tracking.
                if (stream_ == CommStream::BulkCodes)
                    bulk(e, b, fromProgram);
                else if (side_ == CommSide::Program)
                    programBytes(e, b);
                else
                    decoderBytes(e, b);
                break;
            }
            // Updated after the event is handled, so that during handling it still holds the
            // previous event's time; startBlock measures the first wait from it.
            lastUs_ = e.Us;
        }
        // A recording may end without a Close. Held-back bytes are then written here under the
        // last event's time; the check protects back() on an empty recording.
        if (!rec_.Events().empty())
            flushDecoderSide(rec_.Events().back());
        // A block still being gathered has not been printed yet, so it is closed before the text
        // is returned.
        endBlock(nullptr);
        return out_;
    }

private:
    // A memory read runs Header, Settings, SettingsCheck, SettingsAck, then Code, CodeCheck,
    // CodeAck for each code block. Reply follows a command frame, and None means nothing
    // particular is expected.
    enum class Ctx { None, Reply, Header, Settings, SettingsCheck, SettingsAck, Code, CodeCheck, CodeAck };

    // ---- lines ----
    void line(std::uint64_t us, const char *dir, const std::string &bytes, const std::string &what)
    {
        std::string t = num(us);
        if (t.size() < TimeWidth)
            out_.append(TimeWidth - t.size(), ' ');
        out_ += t;
        out_ += " us  ";
        out_ += dir;
        // The direction must not exceed 8 characters, or this unsigned difference wraps. The
        // strings in use have 6 or 2.
        out_.append(8 - std::string_view(dir).size(), ' ');
        body(bytes, what);
    }
    void more(const std::string &bytes, const std::string &what)
    {
        // The blanks stand for the time, the 5 characters of " us  " and the 8 of the direction,
        // 23 in all, which lines these bytes up with those of the line above.
        out_.append(TimeWidth + 5 + 8, ' ');
        body(bytes, what);
    }
    void body(const std::string &bytes, const std::string &what)
    {
        out_ += bytes;
        // Longer text is not cut; it only pushes the description to the right. The test also keeps
        // the unsigned difference from wrapping.
        if (bytes.size() < HexWidth)
            out_.append(HexWidth - bytes.size(), ' ');
        out_ += "  ";
        out_ += what;
        out_ += '\n';
    }
    void note(const CommRecorder::Event &e, const char *what)
    {
        // A block is printed when something ends it, so it has to come out before the note.
        endBlock(&e);
        line(e.Us, "--", "", what);
    }
    const char *programDir() const { return stream_ == CommStream::BulkCodes ? "PC>RUX" : "PC>QEL"; }
    const char *decoderDir() const { return stream_ == CommStream::BulkCodes ? "RUX>PC" : "QEL>PC"; }

    std::string readInfo(const CommRecorder::Event &e) const
    {
        if (side_ == CommSide::Decoder)
            return {}; // the decoder's port has no reads of a size the program asked for
        // A one-byte read that got nothing reads " [asked 1, got 0, constant 500 ms, timed out]"
        // when the constant was 500.
        std::string s = " [asked " + num(e.Asked) + ", got " + num(e.Got);
        if (e.TimeoutMs >= 0)
            s += ", constant " + num(static_cast<std::uint64_t>(e.TimeoutMs)) + " ms";
        if (e.Got < e.Asked)
            s += ", timed out";
        return s + "]";
    }

    // ---- the program's writes: frames and acknowledgements ----
    void programBytes(const CommRecorder::Event &e, const std::uint8_t *b)
    {
        if (e.What == CommRecorder::Kind::Read) {
            programRead(e, b);
            return;
        }
        // Any write by the program ends the block before it, and must do so before ack() changes
        // block_, which the block's heading uses.
        endBlock(&e);
        const std::size_t n = e.Got;
        std::vector<Mask> mask(n, Show);
        std::string what;
        // A single byte is an acknowledgement or a lone query; longer writes have to match one of
        // the frame layouts.
        if (n == 1) {
            what = ack(b[0]);
        } else if (!frame(b, n, mask.data(), what)) {
            // Nothing is known about these bytes and a code may be among them, so all are hidden.
            // Clearing the context makes the next read plain "input".
            std::fill(mask.begin(), mask.end(), Hide);
            what = "unrecognised write of " + num(n) + " bytes";
            ctx_ = Ctx::None;
        }
        std::string shown = hex(b, n, mask.data());
        // More than sixteen bytes would overrun the column, so their number is given instead.
        if (n > 16)
            shown = num(n) + " bytes";
        line(e.Us, fromProgramDir(true), shown, what);
    }

    const char *fromProgramDir(bool fromProgram) const { return fromProgram ? programDir() : decoderDir(); }

    std::string ack(std::uint8_t v)
    {
        const std::string bn = byteName(v);
        // The Check contexts are accepted as well as the Ack ones, because the program may answer
        // without having read a checksum, as after a settings block that broke off.
        if (ctx_ == Ctx::SettingsAck || ctx_ == Ctx::SettingsCheck) {
            if (v == ReplyDone) {
                ctx_ = Ctx::Code;
                // Code blocks are counted from the acknowledged settings block, so the count
                // restarts here.
                block_ = 0;
                return "ack " + bn + ": settings block good, send the code blocks";
            }
            if (v == AckSettingsOnly) {
                ctx_ = Ctx::None;
                return "ack " + bn + ": settings block good, no code blocks";
            }
            if (v == ReplyRefused) {
                // A refused settings block is sent again from its header on; resend_ lets
                // programRead name that header as a repeat.
                ctx_ = Ctx::Header;
                resend_ = true;
                return "ack " + bn + ": settings block bad, send it again";
            }
        }
        if (ctx_ == Ctx::CodeAck || ctx_ == Ctx::CodeCheck) {
            if (v == ReplyDone) {
                ctx_ = Ctx::Code;
                // The text names the block just accepted, then the number moves on: with block_ at
                // 3 it says block 3 is good, and the next block is listed as slots 200-249. The
                // refusal below leaves block_ alone, so a repeat keeps its number.
                return "ack " + bn + ": block " + num(block_++) + " good, send the next";
            }
            if (v == ReplyRefused) {
                ctx_ = Ctx::Code;
                return "ack " + bn + ": block " + num(block_) + " bad, send it again";
            }
        }
        // Outside a memory read a single byte counts as a request of its own, and the read after
        // it is labelled as its reply.
        ctx_ = Ctx::Reply;
        replyTo_ = "byte " + bn;
        return "byte " + bn;
    }

    // Names a frame and marks its secret bytes; false when it is no frame of the protocol.
    bool frame(const std::uint8_t *b, std::size_t n, Mask *mask, std::string &what)
    {
        // The layout is recognised by length, and for the short and pair forms also by the first
        // byte. Long is 5 code + 2 address + 5 data + 1 checksum = 13; short replaces the code by
        // a mark, 9; pair is a mark, 2 slot bytes, two records and a checksum, 14.
        std::size_t at = 0; // address word
        std::string form;
        if (n == 13) {
            for (int i = 0; i < 5; ++i)
                mask[i] = Hide; // the management code
            at = 5;
            form = "long";
        } else if (n == 9 && b[0] == ShortFrameMark) {
            at = 1;
            form = "short";
        } else if (n == 14 && b[0] == PairFrameMark) {
            // The slot is sent high byte first: 01 2C is slot 300, and the second record goes to
            // 301.
            const int slot = (b[1] << 8) | b[2];
            // Both calls are made before their results are combined; joined directly with ||, the
            // second record would be left unmasked whenever the first had been hidden.
            const bool first = maskRecord(b + 3, 5, mask + 3);
            const bool second = maskRecord(b + 8, 5, mask + 8);
            if (first || second)
                mask[13] = Hide;
            what = "user slots " + num(slot) + " and " + num(slot + 1) + ": " + recordText(b + 3) +
                   ", " + recordText(b + 8) + " (pair)";
            ctx_ = Ctx::Reply;
            replyTo_ = "user slots " + num(slot) + " and " + num(slot + 1);
            return true;
        } else {
            return false;
        }
        const int address = (b[at] << 8) | b[at + 1];
        const std::uint8_t *data = b + at + 2;
        Mask *dataMask = mask + at + 2;
        // Most commands get a plain reply; read memory replaces this with Header further down.
        ctx_ = Ctx::Reply;
        // Addresses below MaxUsers are slot numbers, while commands sit at 0xFF00 and up. The same
        // word thus tells the two apart.
        if (address < MaxUsers) {
            maskRecord(data, 5, dataMask);
            what = "user slot " + num(address) + ": " + recordText(data);
            replyTo_ = "user slot " + num(address);
        } else if (address == 0xFF00 + CmdLogin) {
            what = "login";
        } else if (address == 0xFF00 + CmdTypeSeries) {
            what = n == 13 ? "type query" : "type query, series-3 confirmation";
        } else if (address == 0xFF00 + CmdRevision) {
            what = "revision query";
        } else if (address == 0xFF00 + CmdReadMemory) {
            what = "read memory";
            ctx_ = Ctx::Header;
            resend_ = false;
        } else if (address == 0xFF00 + CmdSetManagementCode) {
            std::fill(dataMask, dataMask + 5, Hide); // the new code
            what = "set management code";
        } else if (address == 0xFF00 + CmdClearUsers) {
            // Its data bytes are whatever the frame buffer held last, a code among them.
            std::fill(dataMask, dataMask + 5, Hide);
            what = "clear users";
        } else if (address >= 0xFF80 && address <= 0xFF89) {
            // The two padding bytes may carry the end of a new management code.
            dataMask[3] = dataMask[4] = Hide;
            // Location 85 holds a two-byte value, high byte first, the others a single byte.
            // Address 0xFF85 with data 01 01 2C reads "door 1 location 85: value 300".
            const int value = address == 0xFF85 ? (data[1] << 8) | data[2] : data[1];
            what = "door " + num(data[0]) + " location " + num(80 + (address & 0x0F)) + ": value " + num(value);
        } else if (address >= 0xFF90 && address <= 0xFF99) {
            what = "option location " + num(90 + (address & 0x0F)) + ": value " + num(data[1]);
        } else {
            std::fill(dataMask, dataMask + 5, Hide);
            what = "unknown command";
        }
        // The reply is named after the command without its value: "door 1 location 85: value 300"
        // gives "door 1 location 85". This must precede the adding of the form, or a reply would
        // read "reply to login (long)". User slots have set their name already.
        if (replyTo_.empty() || address >= MaxUsers)
            replyTo_ = what.substr(0, what.find(':'));
        // The bound stops short of the checksum itself. A frame with no hidden byte keeps its
        // checksum readable.
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (mask[i] != Show)
                mask[n - 1] = Hide; // the checksum would give away the hidden bytes' sum
        what += " (" + form + ")";
        return true;
    }

    // ---- the program's reads ----
    void programRead(const CommRecorder::Event &e, const std::uint8_t *b)
    {
        switch (ctx_) {
        case Ctx::Header: {
            const bool resend = resend_;
            std::string what = resend ? "memory read header of the repeated settings block"
                                      : "memory read header";
            // Only a first header is judged by its value, with 1 and 2 taken as normal; a repeated
            // one is just listed.
            if (e.Got == 1 && !resend) {
                if (b[0] == ReplyRefused)
                    what += ": 'B' refused, wrong management code";
                else if (b[0] != 1 && b[0] != 2)
                    what += ": unexpected";
            }
            if (e.Got == 0)
                what += ": no reply";
            line(e.Us, decoderDir(), hex(b, e.Got), what + readInfo(e));
            // The settings block is expected whatever the header said. If no byte of it follows,
            // endBlock prints nothing, so a refused read leaves no empty block in the log.
            startBlock(Ctx::Settings, SettingsBlockSize, e);
            // startBlock counts from the event before the header; the wait for the first settings
            // byte begins at the header itself.
            blockPrev_ = e.Us;
            return;
        }
        case Ctx::Settings:
        case Ctx::Code:
            // After an acknowledgement no block is open yet, so it is started by the first read.
            // The wait is then measured from the acknowledgement.
            if (blockBytes_.empty() && !inBlock_)
                startBlock(ctx_, ctx_ == Ctx::Settings ? SettingsBlockSize : CodeBlockSize, e);
            // Blocks are gathered from one-byte reads that succeeded. Any other read in this
            // context falls through and counts as breaking the block off.
            if (e.Asked == 1 && e.Got == 1 && blockBytes_.size() < blockSize_) {
                blockByte(e, b[0]);
                // A full block stays open until the checksum read, whose endBlock call prints it.
                if (blockBytes_.size() == blockSize_)
                    ctx_ = ctx_ == Ctx::Settings ? Ctx::SettingsCheck : Ctx::CodeCheck;
                return;
            }
            {
                const bool settings = ctx_ == Ctx::Settings;
                // The count has to be taken before endBlock, which empties blockBytes_.
                const std::size_t had = blockBytes_.size();
                endBlock(&e);
                line(e.Us, decoderDir(), hex(b, e.Got),
                     std::string(settings ? "settings block" : "code block " + num(block_)) +
                         " broken off after " + num(had) + " bytes" + readInfo(e));
                // Staying in SettingsCheck lets ack() understand a refusal that follows as a
                // request to repeat the settings block.
                ctx_ = settings ? Ctx::SettingsCheck : Ctx::None;
            }
            return;
        case Ctx::SettingsCheck:
        case Ctx::CodeCheck: {
            const bool settings = ctx_ == Ctx::SettingsCheck;
            // Printing the block first is essential: endBlock works out blockHidden_, which
            // decides below whether a code block's checksum may be shown. A block of erased slots
            // keeps its checksum visible.
            endBlock(&e);
            // The settings block's sum covers the management code.
            Mask m = settings || blockHidden_ ? Hide : Show;
            const std::string name = settings ? "settings block checksum" : "block " + num(block_) + " checksum";
            line(e.Us, decoderDir(), hex(b, e.Got, &m), name + (e.Got ? "" : ": none") + readInfo(e));
            ctx_ = settings ? Ctx::SettingsAck : Ctx::CodeAck;
            return;
        }
        default:
            break;
        }
        endBlock(&e);
        std::string what = ctx_ == Ctx::Reply ? "reply to " + replyTo_ : "input";
        if (e.Got == 0)
            what += ": nothing";
        else if (e.Got == 1 && b[0] == ReplyDone)
            what += ": 'F' done";
        else if (e.Got == 1 && b[0] == ReplyRefused)
            what += ": 'B' refused";
        else if (e.Got == 1 && b[0] == ReplyConflict)
            what += ": ']' slot conflict";
        // After a conflict reply, a two-byte read carries the slot that holds the code, high byte
        // first: 00 07 is slot 7.
        if (e.Got == 2 && lastConflict_)
            what += ": the code is in slot " + num((b[0] << 8) | b[1]);
        // Set only after the test above, so the flag describes the previous reply and lasts for a
        // single read.
        lastConflict_ = e.Got == 1 && b[0] == ReplyConflict;
        line(e.Us, decoderDir(), hex(b, e.Got), what + readInfo(e));
    }

    void startBlock(Ctx kind, std::size_t size, const CommRecorder::Event &e)
    {
        ctx_ = kind;
        blockSize_ = size;
        blockBytes_.clear();
        inBlock_ = true;
        blockFirst_ = e.Us;
        blockLast_ = e.Us;
        blockPrev_ = lastUs_; // the wait for the first byte counts too
        blockLongest_ = 0;
        blockReads_ = 0;
        blockTimeout_ = -1;
        blockHidden_ = false;
    }

    void blockByte(const CommRecorder::Event &e, std::uint8_t v)
    {
        // The block is dated by its first byte, replacing the time of the event that opened it.
        if (blockReads_ == 0)
            blockFirst_ = e.Us;
        // The longest wait is the largest gap between neighbouring bytes, with the one before the
        // first byte included: arrivals 40, 60 and 200 us after a start at 0 give 140.
        blockLongest_ = std::max(blockLongest_, e.Us - blockPrev_);
        blockPrev_ = e.Us;
        blockLast_ = e.Us;
        ++blockReads_;
        blockTimeout_ = e.TimeoutMs;
        blockBytes_.push_back(v);
    }

    // Writes out the block gathered so far, with its records.
    void endBlock(const CommRecorder::Event *)
    {
        // Callers may invoke this whether or not a block is open, and a second call does nothing.
        if (!inBlock_)
            return;
        inBlock_ = false;
        if (blockReads_ == 0)
            return;
        const std::size_t n = blockBytes_.size();
        // The kind is told by the expected size, since ctx_ may already have moved on to the
        // checksum. This relies on the two block sizes being different.
        const bool settings = blockSize_ == SettingsBlockSize;
        std::string head = settings ? "settings block" : "code block " + num(block_) + " (slots " +
                                                             num(block_ * 50) + "-" + num(block_ * 50 + 49) + ")";
        head += ": " + num(n) + " of " + num(blockSize_) + " bytes [";
        // Reads and time-outs belong to the program's port; on the decoder's side the one-byte
        // reads are made up by decoderBytes and would say nothing.
        if (side_ == CommSide::Program)
            head += num(blockReads_) + " reads of 1 byte, constant " +
                    num(static_cast<std::uint64_t>(std::max(blockTimeout_, 0))) + " ms, ";
        head += "last at " + num(blockLast_) + " us, longest wait " + num(blockLongest_) + " us]";
        line(blockFirst_, decoderDir(), "", head);
        const std::uint8_t *b = blockBytes_.data();
        if (settings) {
            std::vector<Mask> mask(n, Show);
            // Everything from the management code to the end of the block is hidden, and the bound
            // on n also covers a block that stopped short.
            for (std::size_t i = mem::ManagementCode; i < n && i < SettingsBlockSize; ++i)
                mask[i] = Hide;
            blockHidden_ = true; // the checksum covers the management code
            // Rows of sixteen bytes, the last one possibly shorter: 40 bytes give 0-15, 16-31 and
            // 32-39. The mask moves along with the bytes.
            for (std::size_t from = 0; from < n; from += 16) {
                const std::size_t to = std::min(n, from + 16);
                std::string what = "bytes " + num(from) + "-" + num(to - 1);
                if (to > static_cast<std::size_t>(mem::ManagementCode))
                    what += " (43-47: management code)";
                more(hex(b + from, to - from, mask.data() + from), what);
            }
        } else {
            blockHidden_ = false;
            // The step is made inside the loop, by one for a used or incomplete record and by the
            // length of the run for erased ones. With five-byte records, 12 bytes give two whole
            // records and a fragment of 2.
            for (std::size_t r = 0; r * UserRecordSize < n;) {
                const std::uint8_t *rec = b + r * UserRecordSize;
                const std::size_t len = std::min<std::size_t>(UserRecordSize, n - r * UserRecordSize);
                const int slot = block_ * 50 + static_cast<int>(r);
                Mask mask[UserRecordSize] = {Show, Show, Show, Show, Show};
                if (len < UserRecordSize || !recordErased(rec)) {
                    maskRecord(rec, len, mask);
                    blockHidden_ = true;
                    more(hex(rec, len, mask), "slot " + num(slot) + ": " +
                                                  (len < UserRecordSize ? std::string("incomplete") : recordText(rec)));
                    ++r;
                    continue;
                }
                // A run of erased records with the same bytes takes one line.
                std::size_t end = r + 1;
                // Only whole records join a run, and all their bytes must match, including the low
                // nibble that recordErased ignores; FF FF FF FF FF and FF FF FF FF F0 therefore
                // get separate lines.
                while ((end + 1) * UserRecordSize <= n &&
                       std::equal(rec, rec + UserRecordSize, b + end * UserRecordSize))
                    ++end;
                // A run from slot 3 to the end of block 0 has r = 3 and end = 50, so count is 47
                // and the line names slots 3-49.
                const std::size_t count = end - r;
                more(hex(rec, UserRecordSize), count == 1 ? "slot " + num(slot) + ": empty"
                                                          : "slots " + num(slot) + "-" + num(slot + count - 1) +
                                                                ": empty (" + num(count) + ")");
                r = end;
            }
        }
        // Emptied so that the next read in a block context can start a new block.
        blockBytes_.clear();
    }

    // ---- the decoder's side (the simulator's trace) ----
    // The decoder's port gets the program's frames in pieces and sends its replies in runs.
    // They are cut back into the frames, replies and block bytes the program deals in, and
    // named and masked the same way. A port session in which the decoder speaks before any
    // frame came is the module's Bulk Add code stream.
    enum class Session { Unknown, Frames, Bulk };

    void synthetic(CommRecorder::Kind kind, std::uint64_t us, const std::uint8_t *b, std::size_t n)
    {
        // The event is phrased from the program's point of view, so the same naming and masking
        // code serves both ports. The bytes come through b, which makes the offset unused, and -1
        // says that no time-out is known.
        CommRecorder::Event e{us, 0, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), -1, kind};
        if (session_ == Session::Bulk)
            bulk(e, b, kind == CommRecorder::Kind::Write);
        else
            programBytes(e, b);
    }

    void flushDecoderSide(const CommRecorder::Event &e)
    {
        if (side_ != CommSide::Decoder)
            return;
        // A pending reply has no length of its own; it ends when the program speaks again, the
        // port opens or closes, or the recording is over.
        if (!reply_.empty()) {
            synthetic(CommRecorder::Kind::Read, replyUs_, reply_.data(), reply_.size());
            reply_.clear();
        }
        if (!frameIn_.empty()) {
            // A frame broken off: the decoder drops it; it cannot be named, so nothing is shown.
            std::vector<Mask> mask(frameIn_.size(), Hide);
            line(e.Us, programDir(), hex(frameIn_.data(), frameIn_.size(), mask.data()),
                 "incomplete frame of " + num(frameIn_.size()) + " bytes");
            frameIn_.clear();
        }
    }

    void decoderBytes(const CommRecorder::Event &e, const std::uint8_t *b)
    {
        const bool received = e.What == CommRecorder::Kind::Read;
        // The first transfer after opening settles the kind of session, which then holds until the
        // port is opened again.
        if (session_ == Session::Unknown)
            session_ = received ? Session::Frames : Session::Bulk;
        if (session_ == Session::Bulk) {
            // What the decoder received is what the program wrote, so the kinds are swapped. The
            // code stream needs no cutting and is passed on in whole events.
            synthetic(received ? CommRecorder::Kind::Write : CommRecorder::Kind::Read, e.Us, b, e.Got);
            return;
        }
        for (std::size_t i = 0; i < e.Got; ++i) {
            const std::uint8_t v = b[i];
            if (received) {
                // The program's next byte closes the collected reply, which must be written before
                // the frame that byte starts.
                if (!reply_.empty()) {
                    synthetic(CommRecorder::Kind::Read, replyUs_, reply_.data(), reply_.size());
                    reply_.clear();
                }
                const bool ackWanted = ctx_ == Ctx::SettingsAck || ctx_ == Ctx::CodeAck;
                // A byte counts as an acknowledgement only between frames and after a checksum;
                // within a frame the same value is ordinary content.
                if (frameIn_.empty() && ackWanted &&
                    (v == ReplyDone || v == ReplyRefused || v == AckSettingsOnly)) {
                    synthetic(CommRecorder::Kind::Write, e.Us, &v, 1);
                    continue;
                }
                frameIn_.push_back(v);
                // The first byte settles how long the frame will be. Anything but the two marks is
                // taken as a long frame, which opens with the management code.
                const std::size_t size = frameIn_[0] == ShortFrameMark  ? 9
                                         : frameIn_[0] == PairFrameMark ? 14
                                                                         : 13;
                if (frameIn_.size() == size) {
                    synthetic(CommRecorder::Kind::Write, e.Us, frameIn_.data(), size);
                    frameIn_.clear();
                }
                continue;
            }
            // Evaluated anew for each byte, because handing one on may change ctx_. One run
            // holding the header, a block and its checksum is split at the right places this way,
            // and programRead gets the one-byte reads it expects.
            switch (ctx_) {
            case Ctx::Header:
            case Ctx::Settings:
            case Ctx::SettingsCheck:
            case Ctx::Code:
            case Ctx::CodeCheck:
                synthetic(CommRecorder::Kind::Read, e.Us, &v, 1);
                break;
            default:
                // Reply bytes are pooled until the program speaks, and the reply is dated by the
                // first of them.
                if (reply_.empty())
                    replyUs_ = e.Us;
                reply_.push_back(v);
            }
        }
    }

    // ---- Bulk Add: the module's code stream ----
    void bulk(const CommRecorder::Event &e, const std::uint8_t *b, bool fromProgram)
    {
        if (fromProgram) {
            std::string what;
            if (e.Got == 1 && b[0] == BulkReplyAccepted)
                what = "'F': code taken";
            else if (e.Got == 1 && b[0] == BulkReplyRefused)
                what = "0xC2: code refused";
            else
                what = "reply";
            // Only the two known replies are shown; any other bytes are hidden.
            Mask m = (e.Got == 1 && (b[0] == BulkReplyAccepted || b[0] == BulkReplyRefused)) ? Show : Hide;
            std::vector<Mask> mask(e.Got, m);
            line(e.Us, programDir(), hex(b, e.Got, mask.data()), what);
            return;
        }
        std::vector<Mask> mask(e.Got, Show);
        std::string what = "code stream";
        for (std::size_t i = 0; i < e.Got; ++i) {
            // The top bit is ignored when sorting symbols. The twelve from '0' to ';' are masked
            // and counted, and '=' ends a code.
            const std::uint8_t c = b[i] & 0x7F;
            if (c >= '0' && c <= ';') {
                mask[i] = Hide;
                ++bulkDigits_;
            } else if (c == '=') {
                what += ": end of a code of " + num(bulkDigits_) + (bulkDigits_ == 1 ? " symbol" : " symbols");
                // The count lives across events, so a code split over reads is still measured
                // whole: "12" in one read and "3=" in the next give 3 symbols.
                bulkDigits_ = 0;
            } else {
                what += ": " + byteName(b[i]) + " is no code symbol";
                bulkDigits_ = 0;
            }
        }
        if (e.Got == 0)
            what += ": nothing";
        // Without a time-out constant there was no timed read to describe, so only the number of
        // bytes is given.
        std::string info = e.TimeoutMs >= 0 ? readInfo(e) : " [" + num(e.Got) + " bytes waiting]";
        line(e.Us, decoderDir(), e.Got > 16 ? num(e.Got) + " bytes" : hex(b, e.Got, mask.data()), what + info);
    }

    const CommRecorder &rec_;
    CommStream stream_;
    CommSide side_;
    std::string out_;

    Ctx ctx_ = Ctx::None;
    std::string replyTo_;
    bool resend_ = false;
    bool lastConflict_ = false;
    // Number of the current code block, fifty slots each. Only ack() changes it.
    int block_ = 0;
    std::size_t bulkDigits_ = 0;

    std::uint64_t lastUs_ = 0;
    Session session_ = Session::Unknown;
    std::vector<std::uint8_t> frameIn_, reply_;
    std::uint64_t replyUs_ = 0;
    bool inBlock_ = false;
    std::size_t blockSize_ = 0;
    std::vector<std::uint8_t> blockBytes_;
    std::uint64_t blockFirst_ = 0, blockLast_ = 0, blockPrev_ = 0, blockLongest_ = 0;
    int blockReads_ = 0;
    int blockTimeout_ = -1;
    // Whether the block last printed had hidden bytes; read when its checksum is listed.
    bool blockHidden_ = false;
};

// Turns each run of line breaks and blanks into one blank and drops those at both ends, since a
// blank is written only before a further character: "No reply.\r\n\r\nTry again " becomes "No
// reply. Try again".
void flatten(std::string &s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == ' ') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    s = out;
}

} // namespace

std::string FormatExchange(const ExchangeHeader &header, const CommRecorder &recording,
                           CommStream stream, CommSide side)
{
    std::string s;
    s += "Date: " + header.Started + "\n";
    s += "Port: " + header.Port + "\n";
    s += "Program: " + header.Program + "\n";
    s += "Asked: " + header.Asked + "\n";
    s += "Result: " + header.Result + "\n";
    if (side == CommSide::Program)
        s += "Read time-outs: " + num(Link::ReadInterval) + " ms between bytes, " +
         num(Link::ReadTotalMultiplier) + " ms per byte asked plus the constant shown with each read\n";
    s += "Codes, and checksums over them, are shown as **.\n";
    std::string columns = "time";
    // The heading repeats the column widths used by line() and body(), so a change there must be
    // made here too. "time" is right-aligned in ten characters and "what" starts after 10 + 5 + 8
    // + 48 characters and two blanks.
    columns.insert(0, TimeWidth - columns.size(), ' ');
    columns += " us  from    bytes";
    columns.append(TimeWidth + 5 + 8 + HexWidth - columns.size(), ' ');
    s += columns + "  what\n";
    s += Formatter(recording, stream, side).Run();
    return s;
}

std::string ResultText(int result, const std::string &title, const std::string &text)
{
    // num() takes unsigned values, so the magnitude is converted and the sign put back by hand.
    std::string s = num(static_cast<std::uint64_t>(result < 0 ? -result : result));
    if (result < 0)
        s = "-" + s;
    // Without a message only 0 and -1 are explained, giving "0 (success)" and "-1 (cancelled)";
    // other results stay bare numbers.
    if (title.empty() && text.empty())
        return s + (result == 0 ? " (success)" : result == -1 ? " (cancelled)" : "");
    std::string message = title + ": " + text;
    flatten(message);
    return s + " " + message;
}

void CommLogStore::Add(std::string exchangeText)
{
    exchanges_.push_back(std::move(exchangeText));
    // The oldest texts leave first: adding a twenty-first drops the first.
    while (exchanges_.size() > Capacity)
        exchanges_.pop_front();
}

std::string CommLogStore::FileText() const
{
    std::string s = "RUXs4 QEL communication log: the last " + num(exchanges_.size()) +
                    (exchanges_.size() == 1 ? " exchange" : " exchanges") + ", oldest first\n";
    // Numbers count the kept exchanges from 1, so an exchange's number falls by one each time an
    // older one is dropped.
    int n = 0;
    for (const std::string &x : exchanges_) {
        s += "\n==== Exchange " + num(static_cast<std::uint64_t>(++n)) + " ====\n";
        s += x;
    }
    return s;
}

} // namespace qel
