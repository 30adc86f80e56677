#pragma once
// A link on a virtual clock for the protocol tests: every write is logged and handed to a
// responder that queues the decoder's reply; reads take from that queue and let the clock
// run for the time-out when the reply is short.
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "comm/Link.h"
#include "comm/MemoryImage.h"

namespace qeltest {

using Bytes = std::vector<std::uint8_t>;

class FakeLink : public qel::Link {
public:
    std::vector<Bytes> frames;          // one entry per Write
    std::vector<int> readConstants;     // ReadTotalConstant at each Read
    std::deque<std::uint8_t> input;
    std::function<Bytes(const Bytes &)> respond; // the decoder: reply to one write
    std::uint32_t clock = 0;
    int pumps = 0;
    bool openFails = false, open = false;
    int opens = 0, closes = 0;

    FakeLink() { OnPump = [this] { ++pumps; }; }

    bool Open() override
    {
        ++opens;
        open = !openFails;
        return open;
    }
    void Close() override
    {
        ++closes;
        open = false;
    }
    bool IsOpen() const override { return open; }
    std::string PortName() const override { return "ttyFAKE3"; }

    void Write(const std::uint8_t *d, std::size_t n) override
    {
        Bytes w(d, d + n);
        frames.push_back(w);
        if (respond)
            for (std::uint8_t b : respond(w))
                input.push_back(b);
    }
    std::size_t Read(std::uint8_t *d, std::size_t n) override
    {
        readConstants.push_back(ReadTotalConstant());
        std::size_t got = 0;
        while (got < n && !input.empty()) {
            d[got++] = input.front();
            input.pop_front();
        }
        if (got < n)
            clock += got > 0 ? ReadInterval : static_cast<std::uint32_t>(ReadTotalMultiplier * n + ReadTotalConstant());
        return got;
    }
    std::size_t InputCount() override { return input.size(); }
    void ClearBuffers() override { input.clear(); }
    std::uint32_t TickCount() override { return clock; }
    void Idle() override
    {
        Pump();
        clock += 10;
    }

    // The frames after the first `skip`, for comparing a tail of the exchange.
    std::vector<Bytes> FramesFrom(std::size_t skip) const
    {
        return {frames.begin() + static_cast<long>(std::min(skip, frames.size())), frames.end()};
    }
};

// A decoder good enough for the exchanges' happy paths; tests bend it with `hook`, which may
// answer a write first (return a value) or leave it to the defaults (std::nullopt).
struct FakeDecoder {
    Bytes loginReply{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    Bytes identReply{0x02, 0x23, 'c'};  // to the long type/series query
    Bytes confirmReply{0x02, 0x22};     // to the short one
    Bytes revisionReply{'B'};
    std::uint8_t header = 1;
    qel::SettingsBlock block{};
    qel::CodeImage image{};
    int blocksToSend = 16;
    std::function<std::optional<Bytes>(const Bytes &)> hook;

    int nextBlock = -1;

    FakeDecoder()
    {
        block.fill(0xFF);
        image.fill(0xFF);
    }

    static std::uint8_t Sum(const std::uint8_t *d, std::size_t n, unsigned start = 0)
    {
        for (std::size_t i = 0; i < n; ++i)
            start += d[i];
        return static_cast<std::uint8_t>(start);
    }
    Bytes SettingsReply() const
    {
        Bytes r(block.size() + 2);
        r[0] = header;
        std::copy(block.begin(), block.end(), r.begin() + 1);
        r.pop_back();
        r.push_back(Sum(block.data(), block.size(), header));
        return r;
    }
    Bytes CodeBlock(int b) const
    {
        const std::uint8_t *p = image.data() + b * qel::CodeBlockSize;
        Bytes r(p, p + qel::CodeBlockSize);
        r.push_back(Sum(p, qel::CodeBlockSize));
        return r;
    }

    Bytes operator()(const Bytes &w)
    {
        if (hook)
            if (auto r = hook(w))
                return *r;
        if (w.size() == 1) {
            if (w[0] == 'F' && nextBlock >= 0 && nextBlock < blocksToSend)
                return CodeBlock(nextBlock++);
            return {};
        }
        if (w.size() == 13 && w[5] == 0xFF) {
            switch (w[6]) {
            case 0xFD: return loginReply;
            case 0xFA: return identReply;
            case 0xFE: nextBlock = 0; return SettingsReply();
            default: return {'F'};
            }
        }
        if (w.size() == 9 && w[0] == 0xEC && w[1] == 0xFF) {
            if (w[2] == 0xFA)
                return confirmReply;
            if (w[2] == 0xF9)
                return revisionReply;
        }
        return {'F'};
    }
};

} // namespace qeltest
