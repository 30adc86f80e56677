#pragma once
// The nibble form in which codes travel: one keypad character per nibble, 0xF past the end.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

using CodeBytes = std::array<std::uint8_t, 5>;

// Ten nibbles, high nibble first; characters beyond the text are 0xF.
CodeBytes EncodeCode(std::string_view text);
// Nine nibbles (the low nibble of byte 4 is not part of the code); 0xC-0xE read as '0',
// 0xF ends the text.
std::string DecodeCode(const std::uint8_t *bytes);
inline std::string DecodeCode(const CodeBytes &b) { return DecodeCode(b.data()); }

} // namespace qel
