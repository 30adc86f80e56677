#include "comm/MemoryRead.h"

namespace qel {

namespace {
constexpr int HeaderWaitMs = 1000;
constexpr int SettingsByteWaitMs = 200;
constexpr int CodeByteWaitMs = 1000;
constexpr std::uint32_t Series1SettlingMs = 2000;

// Reads n bytes one at a time, stepping the progress and letting events run before each.
// Returns false at the first byte that does not arrive; sum collects the bytes read.
bool readBlock(Link &link, Progress &progress, std::uint8_t *into, int n, unsigned &sum)
{
    for (int i = 0; i < n; ++i) {
        progress.Add(1);
        link.Pump();
        if (!ReadByte(link, into[i]))
            return false;
        sum += into[i];
    }
    return true;
}
} // namespace

LinkResult ReadMemoryTransfer(Link &link, Progress &progress, const CodeBytes &managementCode,
                              int decoderType, int decoderSeries, SettingsBlock &block,
                              CodeImage *image, int *codeBlocksRead)
{
    int blocks = CodeBlockCount(decoderType, decoderSeries);
    int failures = 0; // one counter for the whole transfer; only a good code block resets it
    LinkResult result = LinkOk;

    FrameBuffer frame = LongCommandFrame(managementCode, CmdReadMemory);
    SendFrame(link, frame.data(), 12);

    link.SetReadTotalConstant(HeaderWaitMs);
    std::uint8_t header = 0;
    const bool gotHeader = ReadByte(link, header);
    link.SetReadTotalConstant(SettingsByteWaitMs);
    if (!gotHeader)
        return LinkNoResponse;
    if (header == ReplyRefused)
        return LinkRefused;
    if (header != 1 && header != 2)
        return LinkUnexpected;

    for (;;) {
        unsigned sum = header;
        std::uint8_t check = 0;
        const bool complete = readBlock(link, progress, block.data(), SettingsBlockSize, sum);
        // The checksum byte is read even after a short block; a short block never passes.
        const bool gotCheck = ReadByte(link, check);
        if (complete && gotCheck && check == static_cast<std::uint8_t>(sum)) {
            if (image)
                WriteByte(link, ReplyDone);
            else if (decoderSeries == 0 && failures == 0)
                Delay(link, Series1SettlingMs, true);
            else
                WriteByte(link, AckSettingsOnly);
            break;
        }
        if (++failures == 2)
            return LinkDataError;
        progress.Add(-SettingsBlockSize);
        WriteByte(link, ReplyRefused);
        // The repeated block comes with a header of its own; it only counts in the sum.
        if (!ReadByte(link, header))
            result = LinkNoResponse;
    }

    link.SetReadTotalConstant(CodeByteWaitMs);
    if (result != LinkOk || !image)
        return result;

    if (decoderSeries == 2 && Series2CompatibilityEnabled(block)) {
        progress.AddToMaximum(-CodeBlockSize * (blocks - 8));
        blocks = 8;
    }
    if (codeBlocksRead)
        *codeBlocksRead = blocks;

    for (int b = 0; b < blocks;) {
        unsigned sum = 0;
        std::uint8_t *into = image->data() + b * CodeBlockSize;
        if (!readBlock(link, progress, into, CodeBlockSize, sum))
            return LinkDataError;
        std::uint8_t check = 0;
        if (ReadByte(link, check) && check == static_cast<std::uint8_t>(sum)) {
            WriteByte(link, ReplyDone);
            failures = 0;
            ++b;
            continue;
        }
        if (++failures == 2)
            return LinkDataError;
        progress.Add(-CodeBlockSize);
        WriteByte(link, ReplyRefused);
    }
    return LinkOk;
}

LinkResult ReadDecoderMemory(Link &link, Progress &progress, const CodeBytes &managementCode,
                             int decoderType, int decoderSeries, DecoderMemory &memory,
                             CodeImage *image)
{
    const LinkResult r = ReadMemoryTransfer(link, progress, managementCode, decoderType,
                                            decoderSeries, memory.Block, image,
                                            &memory.CodeBlocksRead);
    if (r == LinkOk) {
        memory.Record = DecodeSettingsBlock(memory.Block, decoderType, decoderSeries);
        memory.ManagementCode = ManagementCodeOf(memory.Block);
    }
    return r;
}

} // namespace qel
