#pragma once
// Frames as the program puts them on the wire, built by hand so the decoder side is tested
// against the byte layout itself, not against the program's own frame code.
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "comm/Codec.h"
#include "sim/SimulatedLink.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes withSum(Bytes b)
{
    b.push_back(static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end(), 0u) & 0xFF));
    return b;
}

inline Bytes longFrame(const std::string &code, int address, Bytes data = Bytes(5, 0))
{
    const qel::CodeBytes c = qel::EncodeCode(code);
    Bytes b(c.begin(), c.end());
    b.push_back(static_cast<std::uint8_t>(address >> 8));
    b.push_back(static_cast<std::uint8_t>(address & 0xFF));
    b.insert(b.end(), data.begin(), data.end());
    return withSum(b);
}

inline Bytes shortFrame(int address, Bytes data = Bytes(5, 0))
{
    Bytes b = {0xEC, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF)};
    b.insert(b.end(), data.begin(), data.end());
    return withSum(b);
}

inline Bytes pairFrame(int slot, const qel::sim::Record &a, const qel::sim::Record &b)
{
    Bytes f = {0xED, static_cast<std::uint8_t>(slot >> 8), static_cast<std::uint8_t>(slot & 0xFF)};
    f.insert(f.end(), a.begin(), a.end());
    f.insert(f.end(), b.begin(), b.end());
    return withSum(f);
}

inline Bytes record(const qel::sim::Record &r) { return Bytes(r.begin(), r.end()); }

// Writes a frame and reads up to n reply bytes under the link's time-out model.
inline Bytes exchange(qel::sim::SimulatedLink &link, const Bytes &frame, std::size_t n, int constantMs = 1000)
{
    link.SetReadTotalConstant(constantMs);
    link.Write(frame.data(), frame.size());
    Bytes reply(n);
    reply.resize(link.Read(reply.data(), n));
    return reply;
}

inline Bytes readN(qel::sim::SimulatedLink &link, std::size_t n)
{
    Bytes b(n);
    b.resize(link.Read(b.data(), n));
    return b;
}

inline void send(qel::sim::SimulatedLink &link, std::uint8_t byte) { link.Write(&byte, 1); }

} // namespace simtest
