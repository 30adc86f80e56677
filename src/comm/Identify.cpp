/*
 * Logs in to the decoder over an already open link, then asks its type and series and fits the
 * model to the reply. One frame buffer serves the whole dialogue, with only its command byte or
 * start mark changed between queries. The number of bytes that come back selects the path: one,
 * two or three bytes each mean a different kind of answer. Later results depend on earlier ones,
 * so the queries must stay in this order.
 */
#include "comm/Identify.h"

#include "model/TypeRule.h"

namespace qel {

namespace {
constexpr int LoginWaitMs = 800;
constexpr int ConfirmWaitMs = 1000;
constexpr int RevisionWaitMs = 500;
constexpr std::size_t LoginReplySize = 6;

bool typeByteValid(std::uint8_t t) { return t == 1 || t == 2; }
bool seriesByteValid(std::uint8_t s) { return s >= 0x21 && s <= 0x23; }
std::string revisionCaption(std::uint8_t r) { return std::string("'") + char(r) + "'"; }
} // namespace

int DecoderModel::ApplyTypeRuleCore() { return ApplyTypeRule(Settings); }

LinkResult IdentifyDecoder(Link &link, Progress &progress, DecoderModel &model)
{
    FrameBuffer frame = LongCommandFrame(model.LoginCode(), CmdLogin);
    FlushInput(link);
    SendFrame(link, frame.data(), 12);
    progress.Add(1);
    link.Pump();

    // The constant is added to 50 ms per byte, so this six-byte read waits up to 1100 ms; it also
    // stays in force for the type query below.
    link.SetReadTotalConstant(LoginWaitMs);
    std::uint8_t reply[LoginReplySize];
    const std::size_t n = link.Read(reply, LoginReplySize);
    if (n == 0)
        return LinkNoResponse;
    if (n == 1)
        return reply[0] == ReplyRefused ? LinkRefused : LinkUnexpected;
    if (n != LoginReplySize)
        return LinkUnexpected;

    frame[6] = CmdTypeSeries;
    SendFrame(link, frame.data(), 12);
    progress.Add(1);
    link.Pump();
    std::uint8_t ts[3];
    const std::size_t m = link.Read(ts, 3);
    if (m == 0)
        return LinkNoResponse;
    if (m == 1) {
        if (ts[0] != ReplyRefused)
            return LinkUnexpected;
        // Series 1 does not know the query; its type stays as the user chose it.
        model.Settings.DecoderSeries = 0;
        model.TypeSeriesChanged();
        return LinkOk;
    }
    // Checked before the model is touched; ts[2] is not looked at here because a two-byte reply
    // leaves it unset.
    if (!typeByteValid(ts[0]) || !seriesByteValid(ts[1]))
        return LinkUnexpected;

    if (m == 3) {
        model.Revision = revisionCaption(ts[2]);
        model.Settings.DecoderType = ts[0] - 1;
        model.TypeSeriesChanged();
        // Stored zero-based: 0x21 becomes 0 and 0x23 becomes 2.
        model.Settings.DecoderSeries = ts[1] - 0x21;
        model.TypeSeriesChanged();
        return LinkOk;
    }

    LinkResult result = LinkOk;
    model.Settings.DecoderType = ts[0] - 1;
    model.TypeSeriesChanged();

    // A series-3 decoder that answers with two bytes confirms itself to the short query.
    frame[4] = ShortFrameMark;
    // The short frame is the last 8 bytes of the long one, so the command stays at frame[6].
    SendFrame(link, frame.data() + 4, 8);
    link.SetReadTotalConstant(ConfirmWaitMs);
    std::uint8_t confirm[2];
    if (link.Read(confirm, 2) == 2 && confirm[0] == ts[0] && confirm[1] == 0x22) {
        model.Settings.DecoderSeries = 2;
        frame[6] = CmdRevision;
        SendFrame(link, frame.data() + 4, 8);
        link.SetReadTotalConstant(RevisionWaitMs);
        std::uint8_t first = 0;
        if (!ReadByte(link, first)) {
            result = LinkUnexpected;
        } else if (first == ReplyRefused) {
            model.Revision.clear(); // no revision letter
        } else {
            std::uint8_t xr[2];
            if (link.Read(xr, 2) == 2 && xr[0] >= 0x23 && xr[0] <= 0x2F)
                model.Revision = revisionCaption(xr[1]);
            else
                result = LinkUnexpected;
        }
    } else {
        model.Settings.DecoderSeries = ts[1] - 0x21;
    }
    // Runs even when the revision query failed, since the series has already been changed by then.
    model.TypeSeriesChanged();
    return result;
}

} // namespace qel
