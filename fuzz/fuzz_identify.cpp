// Feeds arbitrary decoder replies to identification and login, then checks that the model
// holds a type, series and revision the window can show and a user count the rule allows.
#include <cstdint>
#include <cstdlib>

#include "ReplayLink.h"
#include "comm/Identify.h"
#include "model/TypeRule.h"

using qelfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    qelfuzz::ReplayLink link(data, size);
    qel::Progress progress;
    qel::DecoderModel model;
    model.Users.ActiveUserCount = qel::ApplyTypeRule(model.Settings);
    const qel::LinkResult r = qel::IdentifyDecoder(link, progress, model);

    Require(r == qel::LinkOk || r == qel::LinkNoResponse || r == qel::LinkRefused ||
            r == qel::LinkUnexpected);
    const qel::DecoderSettings &s = model.Settings;
    Require(s.DecoderType >= 0 && s.DecoderType <= 1);
    Require(s.DecoderSeries >= 0 && s.DecoderSeries <= 2);
    Require(model.Users.ActiveUserCount == 400 || model.Users.ActiveUserCount == 600 ||
            model.Users.ActiveUserCount == 800);
    Require(model.Revision.empty() ||
            (model.Revision.size() == 3 && model.Revision.front() == '\'' && model.Revision.back() == '\''));
    // Login, type query, confirmation, revision: never more than four frames.
    Require(link.BytesWritten() <= 13 + 13 + 9 + 9);
    return 0;
}
