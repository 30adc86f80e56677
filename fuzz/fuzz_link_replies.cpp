// The decoder's replies as outside bytes: identification, the memory read and Send's reply
// handling fed from the fuzzer's input, on a virtual clock.
#include <cstddef>
#include <cstdint>

#include "comm/GetSend.h"
#include "model/TypeRule.h"

namespace {

class ReplayLink : public qel::Link {
public:
    ReplayLink(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    void Write(const std::uint8_t *, std::size_t) override {}
    std::size_t Read(std::uint8_t *out, std::size_t n) override
    {
        std::size_t got = 0;
        while (got < n && pos_ < size_)
            out[got++] = data_[pos_++];
        if (got < n)
            clock_ += 1000;
        return got;
    }
    std::size_t InputCount() override { return 0; } // every byte is a reply, none is stale
    void ClearBuffers() override {}
    std::uint32_t TickCount() override { return clock_; }
    void Idle() override { clock_ += 50; }

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0;
    std::uint32_t clock_ = 0;
};

struct Yes : qel::Prompter {
    int answers = 0;
    int Ask(const std::string &, const std::string &, const std::string &, int, int) override
    {
        return ++answers < 4 ? 1 : 2; // a few Retries, then Cancel
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    ReplayLink link(data + 1, size - 1);
    qel::Progress progress;
    Yes prompter;
    qel::GetModel model;
    model.Settings.DecoderType = mode & 1;
    model.Settings.DecoderSeries = (mode >> 1) % 3;
    model.Users.ActiveUserCount = qel::ApplyTypeRule(model.Settings);
    model.Users[0].code = "1234";
    model.Users[1].code = "5678";
    const bool settings = (mode & 0x10) == 0, users = (mode & 0x20) == 0 || !settings;
    if (mode & 0x40)
        qel::SendToDecoder(link, progress, prompter, model, settings, users);
    else
        qel::GetFromDecoder(link, progress, prompter, model, settings, users);
    return 0;
}
