// Feeds arbitrary recordings (bytes written and read, in any sizes, with port events) to the
// communication log's formatter, on both sides and both streams, and checks that what comes
// out is plain text: every byte it shows went through the hex writer or was masked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/CommLog.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint64_t now = 0;
    qel::CommRecorder rec([&now] { return now; });
    rec.Start();
    const std::uint8_t mode = data[0];
    std::size_t i = 1;
    // Each event: a selector byte (kind and a time step), a length byte, then the bytes.
    while (i + 1 < size) {
        const std::uint8_t sel = data[i++];
        std::size_t n = data[i++];
        n = std::min(n, size - i);
        now += sel >> 3;
        switch (sel & 7) {
        case 0: rec.Wrote(data + i, n); break;
        case 1: rec.Read(data + i, n, n, 200); break;
        case 2: rec.Read(data + i, n + 1, n, 1000); break; // a read that timed out
        case 3: rec.Mark(qel::CommRecorder::Kind::Open); break;
        case 4: rec.Mark(qel::CommRecorder::Kind::Close); break;
        default: rec.Read(data + i, 1, n ? 1 : 0, 1000); n = std::min<std::size_t>(n, 1); break;
        }
        i += n;
    }
    const qel::CommStream stream = (mode & 1) ? qel::CommStream::BulkCodes : qel::CommStream::Frames;
    const qel::CommSide side = (mode & 2) ? qel::CommSide::Decoder : qel::CommSide::Program;
    const std::string text = qel::FormatExchange({}, rec, stream, side);
    for (char c : text)
        Require(c == '\n' || (c >= 0x20 && c < 0x7F));
    Require(!text.empty() && text.back() == '\n');
    return 0;
}
