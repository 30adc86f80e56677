/*
 * Plays the decoder's side of the serial line in simulated nanoseconds. Receive queues timed
 * bytes; AdvanceTo works through them and the timers in time order. Bytes pass through feedParser
 * into handleFrame, which checks access, takes any armed faults, changes memory and queues a timed
 * reply for the output methods to hand over. A memory read changes state_, so that the next bytes
 * go to handleAck instead. Bulk add runs beside this on its own timer and gives way once the
 * program talks during the quiet period after opening.
 */
#include "sim/DecoderSimulator.h"

#include <algorithm>
#include <numeric>

namespace qel::sim {

namespace {

constexpr std::uint8_t ReplyDone = 'F';
constexpr std::uint8_t ReplyRefused = 'B';
constexpr std::uint8_t AckSettingsOnly = 'D';
constexpr std::uint8_t ReplyConflict = ']';
constexpr std::uint8_t ShortMark = 0xEC;
constexpr std::uint8_t PairMark = 0xED;
constexpr std::uint8_t StrayByte = 0x00;

std::uint8_t sum8(const std::uint8_t *p, std::size_t n)
{
    return static_cast<std::uint8_t>(std::accumulate(p, p + n, 0u) & 0xFF);
}

// The first byte alone fixes the length. Short is mark, two address bytes, five data bytes and
// sum; pair is mark, slot, two records and sum. The long form has no mark: it begins with the five
// code bytes, then address, data and sum.
std::size_t frameLength(std::uint8_t first)
{
    return first == ShortMark ? 9 : first == PairMark ? 14 : 13;
}

// The low nibble of byte 4 holds the output modes, so two records with the same code but different
// modes still count as the same code.
bool sameCode(const std::uint8_t *a, const std::uint8_t *b)
{
    return std::equal(a, a + 4, b) && (a[4] & 0xF0) == (b[4] & 0xF0);
}

// Says whether a command may take effect despite its faults. Write handlers join DropWrite to the
// first argument: memory then stays unchanged although the reply still reports success.
bool carriesOut(bool noReply, bool replyB, bool drop) { return !noReply && !replyB && !drop; }

} // namespace

DecoderSimulator::DecoderSimulator(SimConfig config) : cfg_(std::move(config))
{
    const bool twoDoor = cfg_.Type == QelType::QEL2;
    mem_ = DecoderMemory::WithSettings(cfg_.Settings, twoDoor, cfg_.Series);
    // Configured users outside the capacity are skipped, and a one-door decoder gets OP2 mode 0
    // whatever the configuration says.
    for (const SimUser &u : cfg_.Users)
        if (u.Slot >= 0 && u.Slot < UserCapacity())
            mem_.SetRecord(static_cast<std::size_t>(u.Slot),
                           MakeRecord(u.Code, u.OP1, twoDoor ? u.OP2 : 0).data());
    for (const Fault &f : cfg_.Faults)
        AddFault(f);
}

int DecoderSimulator::UserCapacity() const
{
    if (cfg_.Series != 3)
        return 400;
    return cfg_.Type == QelType::QEL2 ? 800 : 600;
}

// At 50 records a block, 8, 12 and 16 blocks hold 400, 600 and 800 users. A series 3 in Series 2
// compatibility sends just the first 400 slots, though writes to higher slots are still accepted.
// The flag is read from memory, so writing option 99 changes the next count.
int DecoderSimulator::CodeBlockCount() const
{
    if (cfg_.Series != 3 || mem_.Series2Compatibility())
        return 8;
    return cfg_.Type == QelType::QEL2 ? 16 : 12;
}

bool DecoderSimulator::threeByteIdent() const
{
    if (cfg_.Revision == 0)
        return false; // the three-byte answer carries the letter; without one there is none
    switch (cfg_.Ident) {
    case Identification::TwoByte: return false;
    case Identification::ThreeByte: return true;
    case Identification::Auto: break;
    }
    // Under Auto, revisions a and b give the two-byte answer and other letters the three-byte one.
    return cfg_.Revision != 'a' && cfg_.Revision != 'b';
}

// ---------------------------------------------------------------- time and the line

void DecoderSimulator::Receive(std::uint8_t byte, std::uint64_t t) { in_.push_back({t, byte}); }

// A timer that is switched off holds UINT64_MAX and so never wins the minimum. Only the front
// input byte is looked at, which means Receive must be called in time order.
std::uint64_t DecoderSimulator::NextEventTime() const
{
    std::uint64_t t = std::min({stateTimer_, bulkTimer_, babbleTimer_});
    if (!in_.empty())
        t = std::min(t, in_.front().Time);
    return t;
}

void DecoderSimulator::AdvanceTo(std::uint64_t t)
{
    for (;;) {
        const std::uint64_t next = NextEventTime();
        if (next > t)
            break;
        // At equal times input goes before timers, so an acknowledgement that lands exactly on its
        // deadline still counts.
        if (!in_.empty() && in_.front().Time == next) {
            const InByte b = in_.front();
            in_.pop_front();
            processInput(b);
        } else {
            processTimer(next);
        }
    }
    now_ = std::max(now_, t);
}

bool DecoderSimulator::PeekOutput(std::uint64_t limit, std::uint64_t &due, std::uint8_t &byte)
{
    // Runs the simulation one event at a time until the oldest output byte can no longer be
    // preceded by anything, or until the next event lies beyond limit. The byte stays queued until
    // PopOutput or a discard removes it.
    for (;;) {
        const std::uint64_t next = NextEventTime();
        // Whatever happens next can only queue bytes behind the ones already queued.
        if (!out_.empty() && out_.front().Due <= limit && out_.front().Due <= next) {
            due = out_.front().Due;
            byte = out_.front().Byte;
            return true;
        }
        if (next > limit)
            return false;
        AdvanceTo(next);
    }
}

void DecoderSimulator::PopOutput(std::size_t n)
{
    while (n-- > 0 && !out_.empty())
        out_.pop_front();
}

void DecoderSimulator::CopyOutput(std::uint8_t *to, std::size_t n) const
{
    for (std::size_t i = 0; i < n && i < out_.size(); ++i)
        to[i] = out_[i].Byte;
}

std::size_t DecoderSimulator::OutputArrivedBy(std::uint64_t t)
{
    AdvanceTo(t);
    // Due times never decrease along the queue, so counting can stop at the first byte that is
    // still on its way. Nothing is removed here.
    std::size_t n = 0;
    while (n < out_.size() && out_[n].Due <= t)
        ++n;
    return n;
}

void DecoderSimulator::DiscardOutputUpTo(std::uint64_t t)
{
    AdvanceTo(t);
    while (!out_.empty() && out_.front().Due <= t)
        out_.pop_front();
}

void DecoderSimulator::transmit(std::uint64_t t, const std::vector<std::uint8_t> &bytes)
{
    // After a dropped link nothing more is queued, and processInput ignores what comes in; bytes
    // queued earlier still arrive.
    if (dropped_)
        return;
    // A byte is due when it has fully crossed the line, and a new reply waits behind an earlier
    // one. With 1000 ns a byte, t = 5000 and the line busy until 7000, two bytes are due at 8000
    // and 9000.
    std::uint64_t at = std::max(t, lineFree_);
    for (std::uint8_t b : bytes) {
        at += cfg_.Timing.ByteNs;
        out_.push_back({at, b});
    }
    lineFree_ = at;
}

void DecoderSimulator::processInput(const InByte &in)
{
    now_ = std::max(now_, in.Time);
    if (dropped_)
        return;
    // While a bulk code awaits its answer, or in the gap after it, incoming bytes belong to bulk
    // add and must not reach the frame parser.
    if (bulk_ == Bulk::AwaitReply || bulk_ == Bulk::Gap) {
        bulkByte(in.Byte, in.Time);
        return;
    }
    if (bulk_ == Bulk::Quiet) { // the program talks: this is a Get or a Send, not bulk add
        bulk_ = Bulk::Off;
        bulkTimer_ = UINT64_MAX;
    }
    // Bytes sent during an erase are lost, not kept for later.
    if (in.Time < busyUntil_)
        return; // erasing: the decoder does not listen
    if (state_ != State::Idle)
        handleAck(in.Byte, in.Time);
    else
        feedParser(in.Byte, in.Time);
}

void DecoderSimulator::processTimer(std::uint64_t t)
{
    now_ = std::max(now_, t);
    if (babbleTimer_ <= t)
        babbleChunk(t);
    if (stateTimer_ <= t) {
        state_ = State::Idle; // no acknowledgement came: the transfer is over
        stateTimer_ = UINT64_MAX;
    }
    if (bulkTimer_ <= t) {
        // Cleared before the switch because presenting a code or entering the gap sets a new
        // deadline, which clearing afterwards would wipe out.
        bulkTimer_ = UINT64_MAX;
        switch (bulk_) {
        case Bulk::Quiet:
            if (!presentNextBulkCode(t))
                bulk_ = Bulk::Off;
            break;
        case Bulk::AwaitReply:
            // No answer within the time limit is recorded as -1, and the next code follows after
            // the usual gap.
            bulkReply(-1);
            bulk_ = Bulk::Gap;
            bulkTimer_ = t + cfg_.Timing.BulkGapMs * NsPerMs;
            break;
        case Bulk::Gap:
            if (!presentNextBulkCode(t))
                bulk_ = Bulk::Off;
            break;
        case Bulk::Off:
            break;
        }
    }
}

// ---------------------------------------------------------------- interface module

void DecoderSimulator::PortOpened(std::uint64_t t)
{
    // Earlier events are settled first, under the port state that held when they happened.
    AdvanceTo(t);
    portOpen_ = true;
    if (cfg_.BulkCodes.empty() && bulkQueue_.empty())
        return;
    // Codes wait out a quiet period, so that a program starting a Get or a Send can call them off
    // with its first byte. Starting again from 0 presents the configured codes at every opening.
    bulk_ = Bulk::Quiet;
    bulkNext_ = 0;
    bulkTimer_ = t + cfg_.Timing.BulkQuietMs * NsPerMs;
}

// Stops babble and bulk add at once. The login session, a partial frame and a pending
// acknowledgement are left to run out by their own time limits.
void DecoderSimulator::PortClosed(std::uint64_t t)
{
    AdvanceTo(t);
    portOpen_ = false;
    babbling_ = false;
    babbleTimer_ = UINT64_MAX;
    bulk_ = Bulk::Off;
    bulkTimer_ = UINT64_MAX;
}

void DecoderSimulator::PresentBulkCode(const std::string &code, std::uint64_t t)
{
    AdvanceTo(t);
    bulkQueue_.push_back(code);
    // With bulk add already under way or in its quiet period the code just waits its turn, and
    // with the port closed it waits for the next opening. When it can go out at once, bulkNext_ is
    // moved past the configured codes so that they are not presented again.
    if (portOpen_ && bulk_ == Bulk::Off) {
        bulkNext_ = cfg_.BulkCodes.size();
        presentNextBulkCode(t);
    }
}

// Configured codes go first, then the queued ones; false means that none are left and lets
// processTimer switch bulk add off.
bool DecoderSimulator::presentNextBulkCode(std::uint64_t t)
{
    if (bulkNext_ < cfg_.BulkCodes.size()) {
        startBulkCode(t);
        return true;
    }
    if (bulkQueue_.empty())
        return false;
    // Presented once: it does not come round again at the next opening.
    const std::string code = bulkQueue_.front();
    bulkQueue_.pop_front();
    transmitBulkCode(code, t);
    return true;
}

void DecoderSimulator::bulkReply(int reply)
{
    bulkReplies_.push_back(reply);
    if (OnBulkReply)
        OnBulkReply(bulkCurrent_, reply);
}

void DecoderSimulator::startBulkCode(std::uint64_t t)
{
    transmitBulkCode(cfg_.BulkCodes[bulkNext_++], t);
}

void DecoderSimulator::transmitBulkCode(const std::string &code, std::uint64_t t)
{
    bulkCurrent_ = code;
    std::vector<std::uint8_t> chars;
    // The characters ':' and ';' follow '9' in ASCII, so '*' and '#' travel as key values 10 and
    // 11 added to '0'. The code 12*# goes out as 12:;= with the closing '='.
    for (char c : code)
        chars.push_back(c == '*' ? ':' : c == '#' ? ';' : static_cast<std::uint8_t>(c));
    chars.push_back('=');
    transmit(t, chars);
    bulk_ = Bulk::AwaitReply;
    // The wait for an answer begins when the last character has left the line, not when sending
    // starts.
    bulkTimer_ = std::max(t, lineFree_) + cfg_.Timing.BulkReplyTimeoutMs * NsPerMs;
}

void DecoderSimulator::bulkByte(std::uint8_t byte, std::uint64_t t)
{
    // The first byte is taken as the answer; further bytes during the gap are dropped here.
    if (bulk_ != Bulk::AwaitReply)
        return;
    bulkReply(byte);
    bulk_ = Bulk::Gap;
    bulkTimer_ = t + cfg_.Timing.BulkGapMs * NsPerMs;
}

// ---------------------------------------------------------------- faults

DecoderSimulator::Hits DecoderSimulator::takeFaults(Step step, int index, int door)
{
    // Matching uses faults up, so a step must call this once per occurrence. A negative Index or a
    // Door of 0 matches anything, and several faults can combine in one result.
    Hits h;
    for (ArmedFault &a : faults_) {
        const Fault &f = a.F;
        if (f.At != step || a.Left <= 0 || (f.Index >= 0 && f.Index != index) ||
            (f.Door != 0 && door != 0 && f.Door != door))
            continue;
        // Skipped matches come off before Left is touched: with Skip 2 and Left 1 the fault
        // strikes on the third match and then no more.
        if (a.Skip > 0) {
            --a.Skip;
            continue;
        }
        --a.Left;
        switch (f.Kind) {
        case FaultKind::NoReply: h.NoReply = true; break;
        case FaultKind::ReplyB: h.ReplyB = true; break;
        case FaultKind::WrongHeader:
            h.WrongHeader = true;
            h.Header = f.Value >= 0 ? f.Value & 0xFF : 0x03;
            break;
        case FaultKind::BadChecksum: h.BadChecksum = true; break;
        case FaultKind::ShortBlock:
            h.ShortBlock = true;
            h.ShortBytes = f.Value;
            break;
        // Stray bytes from several faults add up, and a negative Value stands for two bytes.
        case FaultKind::StrayBytesBefore: h.StrayBefore += f.Value >= 0 ? f.Value : 2; break;
        case FaultKind::StrayBytesAfter: h.StrayAfter += f.Value >= 0 ? f.Value : 2; break;
        case FaultKind::SlotConflict:
            h.Conflict = true;
            h.ConflictSlot = f.Value >= 0 ? f.Value : 0;
            break;
        case FaultKind::ConflictWithoutSlot: h.ConflictNoSlot = true; break;
        case FaultKind::DropLink: h.Drop = true; break;
        case FaultKind::Babble:
            h.Babble = true;
            h.BabbleByte = f.Value >= 0 ? f.Value & 0xFF : 0x00;
            break;
        case FaultKind::DropWrite: h.DropWrite = true; break;
        }
    }
    return h;
}

void DecoderSimulator::reply(std::uint64_t t, int delayMs, std::vector<std::uint8_t> bytes, const Hits &h)
{
    // The order sets which fault wins: a dropped link, then silence, then babble in place of the
    // reply. A forced 'B' replaces the contents but still gets its stray bytes.
    if (h.Drop) {
        dropped_ = true;
        return;
    }
    if (h.NoReply)
        return;
    if (h.Babble) {
        babbling_ = true;
        babbleByte_ = static_cast<std::uint8_t>(h.BabbleByte);
        babbleTimer_ = std::max(t + static_cast<std::uint64_t>(delayMs) * NsPerMs, lineFree_);
        return;
    }
    if (h.ReplyB)
        bytes = {ReplyRefused};
    std::vector<std::uint8_t> all(static_cast<std::size_t>(h.StrayBefore), StrayByte);
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), static_cast<std::size_t>(h.StrayAfter), StrayByte);
    transmit(t + static_cast<std::uint64_t>(delayMs) * NsPerMs, all);
}

void DecoderSimulator::babbleChunk(std::uint64_t t)
{
    // Sixteen bytes are queued at a time and the timer is set again for the end of the chunk, so
    // babble goes on without filling the queue endlessly. It ends when the port closes.
    babbleTimer_ = UINT64_MAX;
    if (!babbling_ || dropped_)
        return;
    // Paced at the line rate even when replies are not, so time moves while it babbles.
    constexpr int Chunk = 16;
    std::uint64_t at = std::max(t, lineFree_);
    for (int i = 0; i < Chunk; ++i) {
        at += ByteTimeNs;
        out_.push_back({at, babbleByte_});
    }
    lineFree_ = at;
    babbleTimer_ = at;
}

// ---------------------------------------------------------------- frames

void DecoderSimulator::feedParser(std::uint8_t byte, std::uint64_t t)
{
    // A pause longer than FrameGapMs abandons a partial frame, so its remains cannot spoil the
    // next one.
    if (!frame_.empty() && t - lastByte_ > cfg_.Timing.FrameGapMs * NsPerMs)
        frame_.clear();
    lastByte_ = t;
    frame_.push_back(byte);
    for (;;) {
        if (frame_.empty())
            return;
        const std::size_t len = frameLength(frame_[0]);
        if (frame_.size() < len)
            return;
        // After a stray leading byte the sum normally fails; one byte is dropped and the length is
        // worked out again from the new first byte.
        if (sum8(frame_.data(), len - 1) != frame_[len - 1]) {
            frame_.erase(frame_.begin()); // not a frame start: slide on by one byte
            continue;
        }
        const std::vector<std::uint8_t> f(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(len));
        frame_.erase(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(len));
        handleFrame(f[0] == ShortMark ? FrameForm::Short : f[0] == PairMark ? FrameForm::Pair : FrameForm::Long,
                    f, t);
        // A memory read has begun and the next bytes are acknowledgements, so leftovers must not
        // stay to be parsed as a frame later.
        if (state_ != State::Idle) {
            frame_.clear();
            return;
        }
    }
}

void DecoderSimulator::handleFrame(FrameForm form, const std::vector<std::uint8_t> &f, std::uint64_t t)
{
    frames_.push_back({form, f, t});
    const int ordinal = frameCount_++;
    // Short and pair frames carry no code and rely on a login. That login lapses when more than
    // SessionMs passes between two valid frames.
    if (t - lastFrame_ > static_cast<std::uint64_t>(cfg_.Timing.SessionMs) * NsPerMs)
        session_ = false;
    lastFrame_ = t;

    // Frame faults are matched by the frame's running number, counted from 0. Stray bytes alone go
    // out ahead of the normal handling; a drop, silence or refusal ends the frame here.
    const Hits anyFrame = takeFaults(Step::Frame, ordinal);
    if (anyFrame.Drop || anyFrame.NoReply || anyFrame.ReplyB || anyFrame.StrayBefore || anyFrame.StrayAfter) {
        reply(t, cfg_.Timing.CommandMs, {}, anyFrame);
        if (anyFrame.Drop || anyFrame.NoReply || anyFrame.ReplyB)
            return;
    }
    if (form != FrameForm::Long && cfg_.Series != 3)
        return; // series 1 and 2 know only the long form

    const bool twoDoor = cfg_.Type == QelType::QEL2;
    const std::uint8_t T = static_cast<std::uint8_t>(cfg_.Type);
    const int timeCmd = cfg_.Timing.CommandMs;

    if (form == FrameForm::Pair) {
        const int slot = (f[1] << 8) | f[2];
        const Hits h = takeFaults(Step::UserWrite, slot);
        // Both slots must fit: with 600 users the highest first slot is 598. If the pair is
        // refused, neither record is written.
        const bool ok = session_ && slot + 1 < UserCapacity();
        if (ok && carriesOut(h.NoReply || h.DropWrite, h.ReplyB, h.Drop)) {
            mem_.SetRecord(static_cast<std::size_t>(slot), &f[3]);
            mem_.SetRecord(static_cast<std::size_t>(slot + 1), &f[8]);
        }
        reply(t, 2 * cfg_.Timing.UserWriteMs, {ok ? ReplyDone : ReplyRefused}, h);
        return;
    }

    const bool isLong = form == FrameForm::Long;
    const std::uint8_t *data = isLong ? &f[7] : &f[3];
    const int address = isLong ? (f[5] << 8) | f[6] : (f[1] << 8) | f[2];
    CodeBytes code{};
    if (isLong)
        std::copy_n(f.begin(), 5, code.begin());
    // Program mode, or a decoder without a management code, takes any code.
    const bool codeOk = cfg_.ProgramMode || code == mem_.ManagementCode() ||
                        mem_.ManagementCode() == CodeBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // A long frame proves itself with its own code; a short one needs the session opened by a
    // login.
    const bool allowed = isLong ? codeOk : session_;

    switch (address) {
    case 0xFFFD: { // login
        if (!isLong)
            return;
        const Hits h = takeFaults(Step::Login, 0);
        // A login that is refused or goes unanswered also closes a session that was open before.
        session_ = codeOk && carriesOut(h.NoReply, h.ReplyB, h.Drop);
        if (!session_) {
            reply(t, timeCmd, {ReplyRefused}, h);
            return;
        }
        std::vector<std::uint8_t> r = {ReplyDone, T, seriesByte(),
                                       static_cast<std::uint8_t>(cfg_.Series == 3 && cfg_.Revision ? cfg_.Revision : ' '),
                                       static_cast<std::uint8_t>(CodeBlockCount())};
        // The sum covers the five bytes before it, making a six-byte answer.
        r.push_back(sum8(r.data(), r.size()));
        reply(t, timeCmd, r, h);
        return;
    }
    case 0xFFFA: { // type and series; in the short form the series-3 confirmation
        const Hits h = takeFaults(isLong ? Step::TypeQuery : Step::Confirmation, 0);
        if (!allowed || cfg_.Series == 1)
            reply(t, timeCmd, {ReplyRefused}, h);
        else if (isLong && cfg_.Series == 3 && threeByteIdent())
            reply(t, timeCmd, {T, 0x23, static_cast<std::uint8_t>(cfg_.Revision)}, h);
        else
            reply(t, timeCmd, {T, 0x22}, h); // series 3 first answers like series 2
        return;
    }
    case 0xFFF9: { // revision
        // This query is answered in the short form only, so it needs an open session.
        const Hits h = takeFaults(Step::RevisionQuery, 0);
        if (isLong || !allowed || cfg_.Revision == 0)
            reply(t, timeCmd, {ReplyRefused}, h);
        else
            reply(t, timeCmd, {T, 0x23, static_cast<std::uint8_t>(cfg_.Revision)}, h);
        return;
    }
    case 0xFFFE: { // read memory
        const Hits h = takeFaults(Step::ReadHeader, 0);
        if (!isLong || !codeOk || !carriesOut(h.NoReply, h.ReplyB, h.Drop)) {
            reply(t, timeCmd, {ReplyRefused}, h);
            return;
        }
        // Stray bytes of this step go around the whole settings transfer.
        transmit(t + timeCmd * NsPerMs, std::vector<std::uint8_t>(static_cast<std::size_t>(h.StrayBefore), StrayByte));
        // A wrong header lasts for the first transmission only; handleAck puts the real type back
        // before a repeat.
        pendingHeader_ = h.WrongHeader ? static_cast<std::uint8_t>(h.Header) : T;
        sendSettingsBlock(t + timeCmd * NsPerMs);
        // Although given the time t, these bytes fall in behind the settings block, because
        // transmit starts no earlier than lineFree_.
        transmit(t, std::vector<std::uint8_t>(static_cast<std::size_t>(h.StrayAfter), StrayByte));
        return;
    }
    case 0xFFFF: { // set management code
        const Hits h = takeFaults(Step::SetManagementCode, 0);
        const bool ok = cfg_.Series != 1 && allowed;
        // The new code holds from the next long frame on, while short frames continue under the
        // open session.
        if (ok && carriesOut(h.NoReply || h.DropWrite, h.ReplyB, h.Drop))
            mem_.SetManagementCode({data[0], data[1], data[2], data[3], data[4]});
        reply(t, cfg_.Timing.SettingWriteMs, {ok ? ReplyDone : ReplyRefused}, h);
        return;
    }
    case 0xFFFB: { // clear users
        const Hits h = takeFaults(Step::ClearUsers, 0);
        const bool ok = cfg_.Series != 1 && allowed;
        if (!ok || !carriesOut(h.NoReply, h.ReplyB, h.Drop)) {
            reply(t, timeCmd, {ReplyRefused}, h);
            return;
        }
        mem_.EraseUsers();
        const int ms = cfg_.Series == 3 ? cfg_.Timing.ClearSeries3Ms : cfg_.Timing.ClearSeries2Ms;
        // The decoder stays deaf until the moment its reply begins, so a command sent before then
        // is lost.
        busyUntil_ = t + static_cast<std::uint64_t>(ms) * NsPerMs;
        reply(t, ms, {ReplyDone}, h);
        return;
    }
    default:
        break;
    }

    const int lo = address & 0xFF;
    // The low address byte is read as two decimal digits: 0x85 gives 8 * 10 + 5 = 85.
    const int location = (lo >> 4) * 10 + (lo & 0x0F);
    if ((address >> 8) == 0xFF && location >= 80 && location <= 89) {
        const int door = data[0];
        const int value = location == 85 ? (data[1] << 8) | data[2] : data[1];
        const Hits h = takeFaults(Step::DoorSetting, location, door);
        // The write is tried on a copy to learn whether the decoder would accept it. The reply
        // depends on that, even where a fault keeps the change out of the real memory. Early
        // revisions take settings in program mode only.
        DecoderMemory scratch = mem_;
        const bool ok = cfg_.Series != 1 && allowed && !(earlyRevision() && !cfg_.ProgramMode) &&
                        (door == 1 || (door == 2 && twoDoor)) &&
                        scratch.WriteDoorSetting(door, location, value, cfg_.Series);
        const bool done = ok && carriesOut(h.NoReply || h.DropWrite, h.ReplyB, h.Drop);
        if (done)
            mem_ = scratch;
        // Early two-door series-3 decoders store the high-security mode but answer 'B'.
        const bool quirk88 = location == 88 && twoDoor && cfg_.Series == 3 &&
                             (cfg_.Revision == 0 || cfg_.Revision == 'a' || cfg_.Revision == 'b');
        reply(t, cfg_.Timing.SettingWriteMs, {ok && !quirk88 ? ReplyDone : ReplyRefused}, h);
        // An egress or door input change can be followed by a two-byte input report that nobody
        // asked for, timed from the end of the reply.
        if (done && cfg_.ReportInputs && (location == 81 || location == 84))
            transmit(std::max(t, lineFree_) + cfg_.Timing.InputReportMs * NsPerMs,
                 {static_cast<std::uint8_t>(door), 0x00});
        return;
    }
    if ((address >> 8) == 0xFF && location >= 90 && location <= 99) {
        const Hits h = takeFaults(Step::Option, location);
        DecoderMemory scratch = mem_;
        // Options exist on series 3 alone, and their value is in the second data byte.
        const bool ok = cfg_.Series == 3 && allowed && !(earlyRevision() && !cfg_.ProgramMode) &&
                        scratch.WriteOption(location, data[1], twoDoor);
        if (ok && carriesOut(h.NoReply || h.DropWrite, h.ReplyB, h.Drop))
            mem_ = scratch;
        reply(t, cfg_.Timing.SettingWriteMs, {ok ? ReplyDone : ReplyRefused}, h);
        return;
    }
    if (address < static_cast<int>(MaxSlots)) {
        const int slot = address;
        const Hits h = takeFaults(Step::UserWrite, slot);
        // An address below 800 is a user slot, but one beyond this decoder's capacity is refused,
        // such as slot 400 on a series 2.
        if (!allowed || slot >= UserCapacity()) {
            reply(t, cfg_.Timing.UserWriteMs, {ReplyRefused}, h);
            return;
        }
        if (cfg_.Series != 3) {
            // A code may sit in one slot only; the decoder names the slot that holds it.
            int other = -1;
            // A conflict fault names its own slot without a search. Otherwise a record starting
            // with nibble F is empty and cannot clash, and the slot being written is skipped so
            // that rewriting its own code works.
            if (h.Conflict)
                other = h.ConflictSlot;
            else if ((data[0] >> 4) != 0xF)
                for (int j = 0; j < UserCapacity() && other < 0; ++j)
                    if (j != slot && sameCode(mem_.RecordAt(static_cast<std::size_t>(j)), data))
                        other = j;
            if (h.ConflictNoSlot) {
                reply(t, cfg_.Timing.UserWriteMs, {ReplyConflict}, h);
                return;
            }
            // The new record is not stored. The holder's slot goes out high byte first: slot 300
            // is sent as 1 and 44.
            if (other >= 0) {
                reply(t, cfg_.Timing.UserWriteMs,
                      {ReplyConflict, static_cast<std::uint8_t>(other >> 8), static_cast<std::uint8_t>(other & 0xFF)},
                      h);
                return;
            }
        }
        if (carriesOut(h.NoReply || h.DropWrite, h.ReplyB, h.Drop))
            mem_.SetRecord(static_cast<std::size_t>(slot), data);
        reply(t, cfg_.Timing.UserWriteMs, {ReplyDone}, h);
        return;
    }
    reply(t, timeCmd, {ReplyRefused}, Hits{}); // an address the decoder does not know
}

// ---------------------------------------------------------------- memory read

void DecoderSimulator::sendSettingsBlock(std::uint64_t t)
{
    const Hits h = takeFaults(Step::SettingsBlock, 0);
    if (h.Drop) {
        dropped_ = true;
        return;
    }
    std::vector<std::uint8_t> bytes = {pendingHeader_};
    // No acknowledgement is awaited after a lone header, so the program cannot ask for a repeat
    // and has to start the read again.
    if (h.NoReply) { // the header goes out, the block does not
        transmit(t, bytes);
        state_ = State::Idle;
        return;
    }
    const std::size_t n = h.ShortBlock ? std::min<std::size_t>(h.ShortBytes >= 0 ? h.ShortBytes : 24, 48) : 48;
    // These stray bytes fall between header and block, unlike those of the ReadHeader step, which
    // surround the whole transfer.
    bytes.insert(bytes.end(), h.StrayBefore, StrayByte);
    bytes.insert(bytes.end(), mem_.Settings.begin(), mem_.Settings.begin() + static_cast<std::ptrdiff_t>(n));
    if (!h.ShortBlock) {
        // The sum takes in the header byte, so a wrong header still comes with a matching sum.
        // Code blocks have no header and sum their data alone. A short block carries no sum.
        std::uint8_t sum = static_cast<std::uint8_t>(pendingHeader_ + sum8(mem_.Settings.data(), 48));
        bytes.push_back(h.BadChecksum ? static_cast<std::uint8_t>(sum + 1) : sum);
    }
    bytes.insert(bytes.end(), h.StrayAfter, StrayByte);
    transmit(t, bytes);
    state_ = State::AwaitSettingsAck;
    // The time allowed for an acknowledgement starts once the last byte is out.
    stateTimer_ = lineFree_ + cfg_.Timing.AckTimeoutMs * NsPerMs;
}

void DecoderSimulator::sendCodeBlock(std::uint64_t t)
{
    const Hits h = takeFaults(Step::CodeBlock, block_);
    // The transfer ends here without a reply; only a drop also takes the link down for good.
    if (h.Drop || h.NoReply) {
        dropped_ = dropped_ || h.Drop;
        state_ = State::Idle;
        stateTimer_ = UINT64_MAX;
        return;
    }
    const std::uint8_t *block = mem_.Codes.data() + CodeBlockBytes * static_cast<std::size_t>(block_);
    const std::size_t n =
        h.ShortBlock ? std::min<std::size_t>(h.ShortBytes >= 0 ? h.ShortBytes : 125, CodeBlockBytes) : CodeBlockBytes;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(h.StrayBefore), StrayByte);
    // A forced 'B' takes the place of the block, but the decoder still waits for an
    // acknowledgement and can send the real block on request.
    if (h.ReplyB)
        bytes.push_back(ReplyRefused);
    else {
        bytes.insert(bytes.end(), block, block + n);
        if (!h.ShortBlock) {
            const std::uint8_t sum = sum8(block, CodeBlockBytes);
            bytes.push_back(h.BadChecksum ? static_cast<std::uint8_t>(sum + 1) : sum);
        }
    }
    bytes.insert(bytes.end(), h.StrayAfter, StrayByte);
    transmit(t, bytes);
    state_ = State::AwaitCodeAck;
    stateTimer_ = lineFree_ + cfg_.Timing.AckTimeoutMs * NsPerMs;
}

void DecoderSimulator::handleAck(std::uint8_t byte, std::uint64_t t)
{
    // Each follow-up block starts one command delay after the byte that asked for it.
    const std::uint64_t next = t + cfg_.Timing.CommandMs * NsPerMs;
    if (byte == ReplyDone || byte == ReplyRefused || byte == AckSettingsOnly)
        ++acks_;
    if (state_ == State::AwaitSettingsAck) {
        if (byte == ReplyDone) {
            block_ = 0;
            sendCodeBlock(next);
        } else if (byte == ReplyRefused) {
            pendingHeader_ = static_cast<std::uint8_t>(cfg_.Type);
            sendSettingsBlock(next);
        } else if (byte == AckSettingsOnly) {
            state_ = State::Idle;
            stateTimer_ = UINT64_MAX;
        } else {
            state_ = State::Idle; // not an acknowledgement: the program has moved on
            stateTimer_ = UINT64_MAX;
            // The byte may be the start of the next command, so it goes to the parser instead of
            // being lost.
            feedParser(byte, t);
        }
        return;
    }
    // Waiting after a code block.
    if (byte == ReplyDone) {
        // Counts up only on 'F'; a 'B' sends the same block again, with no limit on repeats. The
        // read ends after the last block is acknowledged.
        if (++block_ < CodeBlockCount()) {
            sendCodeBlock(next);
        } else {
            state_ = State::Idle;
            stateTimer_ = UINT64_MAX;
        }
    } else if (byte == ReplyRefused) {
        sendCodeBlock(next);
    } else {
        state_ = State::Idle;
        stateTimer_ = UINT64_MAX;
        // 'D' ends the transfer and is used up; another byte is handed on as the possible start of
        // a frame.
        if (byte != AckSettingsOnly)
            feedParser(byte, t);
    }
}

} // namespace qel::sim
