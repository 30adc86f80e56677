/*
 * Cleans, measures and case-folds UTF-8 user names one code point at a time. CleanUserName and
 * FoldCase share a loop: DecodeOne reads the front of the text, the code point is filtered or
 * folded, and Append encodes it again. Bytes that do not decode are replaced one by one with
 * U+FFFD, so both loops move forward on any input and produce valid UTF-8.
 */
#include "model/UserNames.h"

#include <cstdint>
#include <optional>

#include "model/UserTable.h"

namespace qel {

namespace {

struct Decoded {
    char32_t Code;
    std::size_t Length;
};

// One UTF-8 sequence at the front of s: nothing when the bytes are not a shortest-form
// encoding of a scalar value.
std::optional<Decoded> DecodeOne(std::string_view s)
{
    // Reads the first byte unchecked, so s must not be empty; both callers test that in their loop
    // condition.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return Decoded{b0, 1};
    std::size_t n;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte in first place, or a lead byte of F8 and above, ends here.
        return std::nullopt;
    }
    if (s.size() < n)
        return std::nullopt;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by sequence length, the smallest code point that needs that many bytes. C0 80
    // decodes to 0, below 0x80, and is refused as overlong; surrogates are refused too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return Decoded{cp, n};
}

void Append(std::string &to, char32_t cp)
{
    if (cp < 0x80) {
        to += static_cast<char>(cp);
    } else if (cp < 0x800) {
        to += static_cast<char>(0xC0 | (cp >> 6));
        to += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        to += static_cast<char>(0xE0 | (cp >> 12));
        to += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        to += static_cast<char>(0xF0 | (cp >> 18));
        to += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        to += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

char32_t Fold(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Pairs of capital and small letter, even-odd up to U+0137 and from U+014A, odd-even
        // between them and after U+0178.
        const bool evenCapital = c <= 0x137 || (c >= 0x14A && c <= 0x177);
        // The small form of U+0178 lies back in Latin-1, so the pair rule below cannot reach it.
        if (c == 0x178)
            return 0xFF;
        // U+0100 is even and becomes U+0101, while U+0139 is odd and becomes U+013A.
        if (evenCapital ? c % 2 == 0 : c % 2 == 1)
            return c + 1;
        return c;
    }
    // U+03A2 is an unassigned gap in the Greek capitals.
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

} // namespace

std::string CleanUserName(std::string_view text)
{
    std::string out;
    std::size_t characters = 0;
    while (!text.empty() && characters < static_cast<std::size_t>(MaxNameLength)) {
        const std::optional<Decoded> d = DecodeOne(text);
        const char32_t cp = d ? d->Code : U'\uFFFD';
        // A bad sequence costs one byte, not its whole length, so a good character right after a
        // truncated one survives.
        text.remove_prefix(d ? d->Length : 1);
        // Skipped characters do not count towards the limit. A blank after a removed control
        // character still counts as leading while out is empty.
        if (IsControl(cp) || (cp == U' ' && out.empty()))
            continue;
        Append(out, cp);
        ++characters;
    }
    // Trimming follows the cut, so a blank left at the end by the length limit goes as well.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::size_t NameLength(std::string_view utf8)
{
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes, which equals the code points when the text
    // is valid UTF-8.
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string FoldCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::optional<Decoded> d = DecodeOne(text);
        Append(out, d ? Fold(d->Code) : U'\uFFFD');
        text.remove_prefix(d ? d->Length : 1);
    }
    return out;
}

} // namespace qel
