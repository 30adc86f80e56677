#pragma once
// A Link to a DecoderSimulator on a virtual clock. Nothing sleeps: a read that has to wait
// moves the clock on by exactly the time the driver's time-out model would take, and
// replies arrive with the decoder's latency and at the line rate. A whole Get of 16 blocks
// runs in milliseconds of real time, the same way every time.
#include <cstdint>
#include <vector>

#include "comm/Link.h"
#include "sim/DecoderSimulator.h"

namespace qel::sim {

class SimulatedLink : public Link {
public:
    // The port counts as opened by the program at construction.
    explicit SimulatedLink(DecoderSimulator &decoder);
    ~SimulatedLink() override;

    void Write(const std::uint8_t *data, std::size_t n) override;
    std::size_t Read(std::uint8_t *data, std::size_t n) override;
    std::size_t InputCount() override;
    void ClearBuffers() override;
    std::uint32_t TickCount() override;
    // Delay's loop: one virtual millisecond passes per call.
    void Idle() override;

    // Closing and reopening the port, as each Get, Send and the bulk-add dialog do.
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    std::string PortName() const override { return "SIM"; }

    std::uint64_t NowNs() const { return now_; }
    std::uint64_t NowMs() const { return now_ / NsPerMs; }
    void AdvanceMs(std::uint64_t ms);
    // Where the tick count starts, to try its wrap at 2^32.
    void SetTickBase(std::uint32_t base) { tickBase_ = base; }
    // Everything the program wrote, in order.
    const std::vector<std::uint8_t> &Written() const { return written_; }

private:
    DecoderSimulator &decoder_;
    std::uint64_t now_ = 0;
    std::uint64_t lineFree_ = 0; // when the program's transmitter is free again
    std::uint32_t tickBase_ = 0;
    bool open_ = false;
    std::vector<std::uint8_t> written_;
};

} // namespace qel::sim
