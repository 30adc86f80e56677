#pragma once
// The memory read: the read-memory command, the settings block and the code blocks, each
// checked against its checksum and acknowledged, with one failure counter for the transfer.
#include "comm/Frames.h"
#include "comm/MemoryImage.h"

namespace qel {

struct DecoderMemory {
    SettingsBlock Block{};
    DecoderSettings Record;        // the block's fields, decoded for the type and series read with
    CodeBytes ManagementCode{};    // the code the decoder holds (block bytes 43-47)
    int CodeBlocksRead = 0;        // 8, 12 or 16 when code blocks were wanted
};

// The transfer alone: fills block and, when image is given, the code blocks into it. The
// type and series are the ones selected for the decoder (index values).
LinkResult ReadMemoryTransfer(Link &link, Progress &progress, const CodeBytes &managementCode,
                              int decoderType, int decoderSeries, SettingsBlock &block,
                              CodeImage *image, int *codeBlocksRead = nullptr);

// The transfer followed by the settings decode.
LinkResult ReadDecoderMemory(Link &link, Progress &progress, const CodeBytes &managementCode,
                             int decoderType, int decoderSeries, DecoderMemory &memory,
                             CodeImage *image);

} // namespace qel
