#pragma once
// A link whose decoder is a recorded reply stream: the fuzz input is cut into replies, each
// a length byte followed by that many bytes (the last one takes what is left), and every
// write the program makes lets the next reply arrive. Reads that come up short let a
// virtual clock run for the driver's time-out, so nothing ever sleeps.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "comm/Link.h"

namespace qelfuzz {

class ReplayLink : public qel::Link {
public:
    ReplayLink(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    void Write(const std::uint8_t *, std::size_t n) override
    {
        writes_ += n;
        if (pos_ >= size_)
            return;
        std::size_t len = data_[pos_++];
        if (len > size_ - pos_)
            len = size_ - pos_;
        input_.insert(input_.end(), data_ + pos_, data_ + pos_ + len);
        pos_ += len;
    }
    std::size_t Read(std::uint8_t *d, std::size_t n) override
    {
        std::size_t got = 0;
        while (got < n && !input_.empty()) {
            d[got++] = input_.front();
            input_.pop_front();
        }
        if (got < n)
            clock_ += got > 0 ? ReadInterval
                              : static_cast<std::uint32_t>(ReadTotalMultiplier * n + ReadTotalConstant());
        return got;
    }
    std::size_t InputCount() override { return input_.size(); }
    void ClearBuffers() override { input_.clear(); }
    std::uint32_t TickCount() override { return clock_; }
    void Idle() override { ++clock_; }

    bool Open() override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

    std::size_t BytesWritten() const { return writes_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::deque<std::uint8_t> input_;
    std::uint32_t clock_ = 0;
    std::size_t writes_ = 0;
    bool open_ = false;
};

inline void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace qelfuzz
