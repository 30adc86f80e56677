#pragma once
// The serial link as the protocol sees it. The real one runs on a serial port; the
// simulator provides one on a virtual clock for fast, deterministic tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

class Link {
public:
    virtual ~Link() = default;

    // Read time-out model of the interface module's driver: a read of n bytes returns when
    // n bytes have arrived, or ReadTotalMultiplier * n + ReadTotalConstant ms have passed,
    // or more than ReadInterval ms pass between two received bytes.
    static constexpr int ReadInterval = 50;
    static constexpr int ReadTotalMultiplier = 50;
    void SetReadTotalConstant(int ms) { readTotalConstant_ = ms; }
    int ReadTotalConstant() const { return readTotalConstant_; }

    // Opens the port for one exchange; false when it cannot be opened (the only error the
    // link reports). A link that is always connected keeps these defaults.
    virtual bool Open() { return true; }
    virtual void Close() {}
    virtual bool IsOpen() const { return true; }
    // The port's name as the messages show it.
    virtual std::string PortName() const { return {}; }

    // Writes the bytes; the protocol never looks at whether that worked.
    virtual void Write(const std::uint8_t *data, std::size_t n) = 0;
    // Reads up to n bytes under the time-outs; returns how many arrived (possibly 0).
    virtual std::size_t Read(std::uint8_t *data, std::size_t n) = 0;
    // Bytes waiting to be read.
    virtual std::size_t InputCount() = 0;
    // Drops whatever waits in the input and output buffers.
    virtual void ClearBuffers() = 0;

    // Milliseconds from an arbitrary start, wrapping at 2^32 (a virtual clock in the simulator).
    virtual std::uint32_t TickCount() = 0;
    // Called while waiting (Delay's loop): process window events, or let virtual time pass.
    virtual void Idle() { Pump(); }

    // Lets the window process pending events between bytes; set by the window.
    std::function<void()> OnPump;
    void Pump()
    {
        if (OnPump)
            OnPump();
    }

private:
    int readTotalConstant_ = 200;
};

} // namespace qel
