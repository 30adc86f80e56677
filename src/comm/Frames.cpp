/*
 * Builds, checks and sends the frames, and does the timed waiting and flushing around them. Time
 * comes from the link's own clock, so the waits follow whatever clock the Link supplies.
 */
#include "comm/Frames.h"

namespace qel {

FrameBuffer LongCommandFrame(const CodeBytes &managementCode, std::uint8_t command)
{
    FrameBuffer f{};
    for (std::size_t i = 0; i < 5; ++i)
        f[i] = managementCode[i];
    f[5] = 0xFF;
    f[6] = command;
    return f;
}

std::uint8_t Checksum(const std::uint8_t *data, std::size_t n)
{
    // The cast keeps the low byte: 0xFF + 0xFE is 0x1FD and gives 0xFD.
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(sum);
}

void SendFrame(Link &link, std::uint8_t *frame, std::size_t n)
{
    // The caller's buffer needs room for n + 1 bytes. A 13-byte pair frame thus fills all 14 of a
    // FrameBuffer.
    frame[n] = Checksum(frame, n);
    link.Write(frame, n + 1);
}

void FlushInput(Link &link)
{
    std::uint8_t b;
    const std::uint32_t start = link.TickCount();
    for (std::size_t dropped = 0; dropped < MaxFlushBytes && link.InputCount() > 0; ++dropped) {
        if (link.Read(&b, 1) == 0)
            break; // the count promised a byte the read did not give: do not spin
        if (link.TickCount() - start >= MaxFlushMs)
            break;
    }
}

std::uint32_t Delay(Link &link, std::uint32_t ms, bool pump)
{
    const std::uint32_t start = link.TickCount();
    std::uint32_t elapsed = 0;
    // The body runs before the test, so Idle is called once even when ms is 0.
    do {
        if (pump)
            link.Idle();
        elapsed = link.TickCount() - start;
    } while (elapsed < ms);
    return elapsed;
}

bool ReadByte(Link &link, std::uint8_t &byte) { return link.Read(&byte, 1) == 1; }

void WriteByte(Link &link, std::uint8_t byte) { link.Write(&byte, 1); }

} // namespace qel
