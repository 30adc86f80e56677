/*
 * Moves bytes between the program and a DecoderSimulator on a nanosecond clock, now_, which goes
 * forward in Read, Idle and AdvanceMs and stands still in Write. Written bytes reach the decoder
 * stamped with future arrival times, and a read then collects the output that falls due before its
 * deadline. The decoder hears only of real changes between open and closed, so a repeated Open or
 * Close does nothing.
 */
#include "sim/SimulatedLink.h"

#include <algorithm>

namespace qel::sim {

SimulatedLink::SimulatedLink(DecoderSimulator &decoder) : decoder_(decoder) { Open(); }

SimulatedLink::~SimulatedLink()
{
    if (open_)
        decoder_.PortClosed(now_);
}

bool SimulatedLink::Open()
{
    if (!open_) {
        open_ = true;
        decoder_.PortOpened(now_);
    }
    return true;
}

void SimulatedLink::Close()
{
    if (!open_)
        return;
    open_ = false;
    decoder_.PortClosed(now_);
    decoder_.DiscardOutputUpTo(now_);
}

void SimulatedLink::Write(const std::uint8_t *data, std::size_t n)
{
    if (!open_)
        return;
    const std::uint64_t byteNs = decoder_.Config().Timing.ByteNs;
    // A write made while the line is busy queues behind the last one: with a ByteNs of 100, two
    // bytes written at time 0 arrive at 100 and 200, and a third written at once arrives at 300.
    std::uint64_t at = std::max(now_, lineFree_);
    for (std::size_t i = 0; i < n; ++i) {
        at += byteNs;
        decoder_.Receive(data[i], at);
        written_.push_back(data[i]);
    }
    lineFree_ = at;
}

std::size_t SimulatedLink::Read(std::uint8_t *data, std::size_t n)
{
    if (!open_ || n == 0)
        return 0;
    const std::uint64_t total =
        (static_cast<std::uint64_t>(ReadTotalMultiplier) * n + static_cast<std::uint64_t>(ReadTotalConstant())) * NsPerMs;
    const std::uint64_t deadline = now_ + total;
    std::size_t got = 0;
    std::uint64_t lastByte = 0;
    while (got < n) {
        // After the first byte, a gap longer than ReadInterval also ends the read.
        const std::uint64_t limit =
            got == 0 ? deadline : std::min(deadline, lastByte + static_cast<std::uint64_t>(ReadInterval) * NsPerMs);
        std::uint64_t due = 0;
        std::uint8_t byte = 0;
        if (!decoder_.PeekOutput(limit, due, byte)) {
            // Nothing is due in time, so the whole wait is charged to the clock; max keeps it from
            // going back.
            now_ = std::max(now_, limit);
            break;
        }
        decoder_.PopOutput();
        data[got++] = byte;
        now_ = std::max(now_, due);
        lastByte = now_;
    }
    decoder_.AdvanceTo(now_);
    return got;
}

std::size_t SimulatedLink::InputCount()
{
    return open_ ? decoder_.OutputArrivedBy(now_) : 0;
}

void SimulatedLink::ClearBuffers() { decoder_.DiscardOutputUpTo(now_); }

std::uint32_t SimulatedLink::TickCount()
{
    return static_cast<std::uint32_t>(tickBase_ + static_cast<std::uint32_t>(now_ / NsPerMs));
}

void SimulatedLink::Idle()
{
    AdvanceMs(1);
    Pump();
}

void SimulatedLink::AdvanceMs(std::uint64_t ms)
{
    now_ += ms * NsPerMs;
    decoder_.AdvanceTo(now_);
}

} // namespace qel::sim
