/*
 * Translates between the decoder's raw bytes and the values the program works with.
 * DecodeSettingsBlock turns a settings block into list indexes and times, ManagementCodeOf lifts
 * out the code bytes, and the user record pair converts one five-byte record in either direction.
 * Nothing is kept between calls: door type and series arrive as arguments and decide which bits
 * and which table apply.
 */
#include "comm/MemoryImage.h"

namespace qel {

namespace {
int bit(std::uint8_t b, int n) { return (b >> n) & 1; }
int inverted1(std::uint8_t b, int n) { return 1 - bit(b, n); }
// Stored bits 11 give 3 - 3 = 0 and 00 gives 3, so a field with all its bits set reads as index 0.
int inverted2(std::uint8_t b, int n) { return 3 - ((b >> n) & 3); }

// Item index by stored value, two-door list: value 5 is the list's first entry, and so on.
constexpr std::array<int, 8> DefaultCodeModeValues{5, 10, 9, 1, 6, 2, 4, 8};
} // namespace

int CodeBlockCount(int decoderType, int decoderSeries)
{
    if (decoderSeries != 2)
        return 8;
    return decoderType == 0 ? 12 : 16;
}

DecoderSettings DecodeSettingsBlock(const SettingsBlock &b, int decoderType, int decoderSeries)
{
    const bool series3 = decoderSeries == 2;
    const bool twoDoor = decoderType != 0;
    DecoderSettings s;
    s.DecoderType = decoderType;
    s.DecoderSeries = decoderSeries;
    for (int d = 0; d < 2; ++d) {
        const std::uint8_t f = b[mem::Door1Flags + d];
        DoorSettings &door = s.OP[d];
        door.DoorInput = inverted1(f, 0);
        door.DoorForced = inverted1(f, 1);
        door.MinLockout = inverted1(f, 2);
        door.Egress = inverted1(f, 3);
        // Series 3 widens egress to two bits kept in different bytes. Both are inverted, so two
        // clear bits give 1 + 2 = 3.
        if (series3)
            door.Egress += 2 * inverted1(b[mem::EgressHigh + d], 0);
        door.AutoRelock = inverted1(f, 4);
        door.ELCType = inverted1(f, 5);
        door.TwoCodesMode = inverted2(f, 6);
        door.ELCTime = b[mem::ELCTime + d];
        door.TwoCodesTime = b[mem::TwoCodesTime + d];
        // High byte first: 0x01 followed by 0x2C gives 300.
        door.DOTLTime = b[mem::DOTLTime + 2 * d] << 8 | b[mem::DOTLTime + 2 * d + 1];
    }
    const std::uint8_t o = b[mem::Series3Flags];
    s.Series2Compatibility = inverted1(o, 0);
    s.MomentaryCodesCancelToggle = inverted1(o, 1);
    s.DTAInputtoDoorControl = twoDoor ? inverted2(o, 6) : 0;
    s.DefaultCodeMode = DefaultCodeModeIndex(b[mem::DefaultCodeMode], twoDoor, series3);
    return s;
}

CodeBytes ManagementCodeOf(const SettingsBlock &b)
{
    CodeBytes c;
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = b[mem::ManagementCode + i];
    return c;
}

int DefaultCodeModeValue(int index, bool twoDoor)
{
    if (!twoDoor)
        return index + 1;
    if (index < 0 || index >= static_cast<int>(DefaultCodeModeValues.size()))
        return 5;
    return DefaultCodeModeValues[static_cast<std::size_t>(index)];
}

int DefaultCodeModeIndex(int value, bool twoDoor, bool series3)
{
    // Only series 3 two-door values go through the table; the others are one above their index.
    if (!(series3 && twoDoor))
        return value - 1;
    for (std::size_t i = 0; i < DefaultCodeModeValues.size(); ++i)
        if (DefaultCodeModeValues[i] == value)
            return static_cast<int>(i);
    // A value the table lacks, such as 7, reads as the first entry.
    return 0;
}

void DecodeUserRecord(const std::uint8_t *r, bool twoDoor, UserSlot &slot)
{
    // The code is decoded first because the meaning of mode 3 depends on it.
    slot.code = DecodeCode(r);
    const bool hasCode = !slot.code.empty();
    auto mode = [hasCode](int m) -> std::uint8_t {
        if (m == 3)
            return hasCode ? Momentary : Disabled;
        return static_cast<std::uint8_t>(m);
    };
    slot.output1 = mode(r[4] & 3);
    if (twoDoor)
        slot.output2 = mode((r[4] >> 2) & 3);
}

UserRecord EncodeUserRecord(const UserSlot &slot, bool twoDoor)
{
    const CodeBytes c = EncodeCode(slot.code);
    // Byte 4 is shared: its high nibble belongs to the code, and the low nibble is cleared so that
    // the modes can be added. Output1 = 1 and output2 = 2 add 1 + 8, a low nibble of 9.
    UserRecord r{c[0], c[1], c[2], c[3], static_cast<std::uint8_t>(c[4] & 0xF0)};
    r[4] = static_cast<std::uint8_t>(r[4] + (slot.output1 & 3));
    if (twoDoor)
        r[4] = static_cast<std::uint8_t>(r[4] + 4 * (slot.output2 & 3));
    return r;
}

} // namespace qel
