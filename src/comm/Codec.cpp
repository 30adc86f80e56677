/*
 * Packs keypad text into nibbles and unpacks it; a character other than 0-9, * or # becomes 0xF as
 * well, so decoding stops at it.
 */
#include "comm/Codec.h"

namespace qel {

namespace {
std::uint8_t nibbleOf(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c == '*')
        return 0xA;
    if (c == '#')
        return 0xB;
    return 0xF;
}
} // namespace

CodeBytes EncodeCode(std::string_view text)
{
    CodeBytes out{};
    for (std::size_t i = 0; i < 10; ++i) {
        // The i < 9 test keeps the tenth nibble at 0xF and drops characters past the ninth. "12*"
        // packs to 12 AF FF FF FF.
        const std::uint8_t n = i < text.size() && i < 9 ? nibbleOf(text[i]) : 0xF;
        if (i % 2 == 0)
            out[i / 2] = static_cast<std::uint8_t>(n << 4);
        else
            out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | n);
    }
    return out;
}

std::string DecodeCode(const std::uint8_t *bytes)
{
    std::string text;
    for (std::size_t i = 0; i < 9; ++i) {
        const std::uint8_t b = bytes[i / 2];
        const std::uint8_t n = i % 2 == 0 ? (b >> 4) : (b & 0x0F);
        if (n == 0xF)
            break;
        if (n <= 9)
            text.push_back(static_cast<char>('0' + n));
        else if (n == 0xA)
            text.push_back('*');
        else if (n == 0xB)
            text.push_back('#');
        else
            text.push_back('0');
    }
    return text;
}

} // namespace qel
