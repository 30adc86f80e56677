// Feeds arbitrary decoder replies to the memory read. The first byte picks the decoder type
// (bit 0), series (bits 1-2), whether code blocks are wanted (bit 3) and whether the whole
// Get runs (bit 4: identification, the read and the decode into the model); the rest is the
// reply stream. Checks the result and that what reaches the model is within its ranges.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ReplayLink.h"
#include "comm/GetSend.h"
#include "model/TypeRule.h"

using qelfuzz::Require;

namespace {

// Answers each question with 1 straight away and counts the calls, so WholeGet can compare the
// number of questions with the result of the Get.
struct AnswerFirst : qel::Prompter {
    int asked = 0;
    int Ask(const std::string &, const std::string &, const std::string &, int, int) override
    {
        ++asked;
        return 1;
    }
};

// An empty code passes: only the upper length and the character set are checked. ReadOnly uses
// this on records it decodes itself, WholeGet on the slots of the model.
void RequireSlot(const qel::UserSlot &u)
{
    Require(u.code.size() <= qel::MaxCodeLength && qel::HasOnlyCodeCharacters(u.code));
    Require(u.output1 <= qel::Toggle && u.output2 <= qel::Toggle);
}

// The time limits are what one or two unsigned bytes can hold, so 0 and 255 both pass for ELCTime.
// These are the bounds of decoded replies, not a check that the combination of settings makes
// sense.
void RequireSettings(const qel::DecoderSettings &s)
{
    for (const qel::DoorSettings &d : s.OP) {
        Require(d.AutoRelock >= 0 && d.AutoRelock <= 1 && d.Egress >= 0 && d.Egress <= 3);
        Require(d.ELCType >= 0 && d.ELCType <= 1 && d.DoorInput >= 0 && d.DoorInput <= 1);
        Require(d.DoorForced >= 0 && d.DoorForced <= 1 && d.MinLockout >= 0 && d.MinLockout <= 1);
        Require(d.TwoCodesMode >= 0 && d.TwoCodesMode <= 3);
        Require(d.ELCTime >= 0 && d.ELCTime <= 255 && d.TwoCodesTime >= 0 && d.TwoCodesTime <= 255);
        Require(d.DOTLTime >= 0 && d.DOTLTime <= 65535);
    }
    Require(s.Series2Compatibility >= 0 && s.Series2Compatibility <= 1);
    Require(s.MomentaryCodesCancelToggle >= 0 && s.MomentaryCodesCancelToggle <= 1);
    Require(s.DTAInputtoDoorControl >= 0 && s.DTAInputtoDoorControl <= 3);
}

// Runs the read alone, without identification: type and series come from the caller, and the
// decoding into user slots is done here.
void ReadOnly(const std::uint8_t *data, std::size_t size, int type, int series, bool codes)
{
    qelfuzz::ReplayLink link(data, size);
    qel::Progress progress;
    qel::DecoderMemory memory;
    auto image = std::make_unique<qel::CodeImage>();
    // make_unique leaves the image zeroed. With 0xFF in it instead, records that the read does not
    // reach hold that value when the loop below decodes every slot.
    image->fill(0xFF);
    const qel::CodeBytes code{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // A null image is how the read is told that no code blocks are wanted.
    const qel::LinkResult r = qel::ReadDecoderMemory(link, progress, code, type, series, memory,
                                                     codes ? image.get() : nullptr);
    // A range test on the result relies on LinkOk being the lowest enumerator and LinkDataError
    // the highest.
    Require(r >= qel::LinkOk && r <= qel::LinkDataError);
    if (r != qel::LinkOk)
        return;
    RequireSettings(memory.Record);
    const std::string mc = qel::DecodeCode(memory.ManagementCode);
    Require(mc.size() <= qel::MaxCodeLength && qel::HasOnlyCodeCharacters(mc));
    if (!codes)
        return;
    // Two block counts are accepted after a successful read: 8, or the full count for this type
    // and series.
    Require(memory.CodeBlocksRead == 8 || memory.CodeBlocksRead == qel::CodeBlockCount(type, series));
    // Goes through all MaxUsers records whatever the block count was, so the decoder also meets
    // the 0xFF filling.
    for (int i = 0; i < qel::MaxUsers; ++i) {
        qel::UserSlot slot;
        qel::DecodeUserRecord(image->data() + i * qel::UserRecordSize, type == 1, slot);
        RequireSlot(slot);
    }
}

// Runs the complete Get against a model that already holds a user, then checks the link, the
// prompts and the progress on either outcome, and the model according to the result.
void WholeGet(const std::uint8_t *data, std::size_t size, int type, int series, bool codes)
{
    qelfuzz::ReplayLink link(data, size);
    qel::Progress progress;
    AnswerFirst prompter;
    qel::GetModel model;
    model.Settings.DecoderType = type;
    model.Settings.DecoderSeries = series;
    model.Users.ActiveUserCount = qel::ApplyTypeRule(model.Settings);
    // Slot 0 gets a code and an output so that a failed Get which cleared or overwrote the users
    // would show up in the comparison with the copy taken below.
    model.Users[0].code = "1234";
    model.Users[0].output1 = qel::Toggle;
    const qel::UserTable before = model.Users;

    const qel::LinkResult r = qel::GetFromDecoder(link, progress, prompter, model, true, codes);
    Require(r >= qel::LinkOk && r <= qel::LinkDataError);
    Require(!link.IsOpen());
    // A failure is reported once; success says nothing.
    Require(prompter.asked == (r == qel::LinkOk ? 0 : 1));
    Require(progress.Position() == 0);
    const qel::DecoderSettings &s = model.Settings;
    // Checked ahead of the split on the result, because type and series must stay in range even
    // when the Get fails.
    Require(s.DecoderType >= 0 && s.DecoderType <= 1 && s.DecoderSeries >= 0 && s.DecoderSeries <= 2);
    if (r != qel::LinkOk) {
        for (int i = 0; i < qel::MaxUsers; ++i)
            Require(model.Users[i] == before[i]);
        return;
    }
    RequireSettings(s);
    Require(qel::IsValidCode(s.ManagementCode));
    // The model keeps the management code both as text and as encoded bytes; after a Get the two
    // must agree.
    Require(model.ManagementCodeBytes == qel::EncodeCode(s.ManagementCode));
    for (int i = 0; i < qel::MaxUsers; ++i)
        RequireSlot(model.Users[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int type = data[0] & 1;
    // Two bits give 0 to 3, and the remainder folds 3 back to 0. For a first byte of 0x0E the type
    // is 0, the series bits are 3 and become 0, codes are wanted, and bit 4 is clear, so ReadOnly
    // runs.
    const int series = ((data[0] >> 1) & 3) % 3;
    const bool codes = (data[0] & 8) != 0;
    if (data[0] & 16)
        WholeGet(data + 1, size - 1, type, series, codes);
    else
        ReadOnly(data + 1, size - 1, type, series, codes);
    return 0;
}
