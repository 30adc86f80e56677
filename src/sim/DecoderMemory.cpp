/*
 * Encodes decoder settings and user codes into the raw bytes of a simulated decoder and reads them
 * back. WithSettings starts from erased memory and sends the door settings and most options
 * through the same range-checked writes that a program's commands reach. Flags are stored
 * inverted, while times, the default code mode and the management code are stored as plain bytes.
 * A write and its matching read must use the same bit positions and the same series.
 */
#include "sim/DecoderMemory.h"

#include <algorithm>
#include <cstring>

namespace qel::sim {

namespace {

// Inverted fields: a stored 0 bit means 1.
int invertedBits(std::uint8_t byte, int shift, int width)
{
    // With byte 0xBF, shift 6 and width 2 the stored bits are 2, so the value is 3 - 2 = 1.
    const int mask = (1 << width) - 1;
    return mask - ((byte >> shift) & mask);
}

void setInvertedBits(std::uint8_t &byte, int shift, int width, int value)
{
    // Bits of value above the width are cut off and the byte's other bits are kept. Writing 2 with
    // shift 6 and width 2 into 0xFF stores 1 there and gives 0x7F.
    const int mask = (1 << width) - 1;
    const int stored = mask - (value & mask);
    byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (stored << shift));
}

// Door flag bits (byte 2 for door 1, byte 3 for door 2) by location.
int flagShift(int location)
{
    switch (location) {
    case 80: return 4; // auto relock
    case 81: return 3; // egress, low bit
    case 82: return 5; // ELC type
    case 84: return 0; // door input
    case 86: return 1; // door forced
    case 87: return 2; // one-minute lockout
    case 88: return 6; // two-codes mode, two bits
    // Locations 83, 85 and 89 end here too: they are times with bytes of their own, not flag bits.
    default: return -1;
    }
}

bool fits(int location, int value, int series)
{
    switch (location) {
    case 81: return value >= 0 && value <= (series == 3 ? 3 : 1);
    case 83: return value >= 1 && value <= 255;
    case 85: return value >= 0 && value <= 9999;
    case 88: return value >= 0 && value <= 3;
    case 89: return value >= 1 && value <= 255;
    case 80: case 82: case 84: case 86: case 87: return value == 0 || value == 1;
    default: return false;
    }
}

// The default-code-mode values a two-door decoder knows: OP1 mode + 4 x OP2 mode, not both
// outputs disabled.
bool isTwoDoorCodeMode(int value)
{
    // Value 6 splits into OP1 mode 2 and OP2 mode 1. Eight values pass in all, the same eight that
    // defaultCodeModeValue has in its table.
    const int op1 = value & 3, op2 = value >> 2;
    return value >= 0 && value < 16 && op1 != 3 && op2 != 3 && value != 0;
}

int defaultCodeModeValue(int index, bool twoDoor, int series)
{
    // The index counts modes from 0. A one-door or older decoder stores index + 1; a two-door
    // series 3 looks it up, so index 4 is stored as 6, and an index outside the table as 5.
    if (!twoDoor || series != 3)
        return index + 1;
    static const int values[] = {5, 10, 9, 1, 6, 2, 4, 8};
    return index >= 0 && index < 8 ? values[index] : 5;
}

} // namespace

Record MakeRecord(std::string_view code, int op1Mode, int op2Mode)
{
    const CodeBytes nibbles = EncodeCode(code.substr(0, std::min<std::size_t>(code.size(), 9)));
    Record r{};
    std::copy(nibbles.begin(), nibbles.end(), r.begin());
    // The high nibble of byte 4 is the ninth code digit and must survive. OP1 mode 1 with OP2 mode
    // 2 makes the low nibble 9.
    r[4] = static_cast<std::uint8_t>((r[4] & 0xF0) | ((op2Mode & 3) << 2) | (op1Mode & 3));
    return r;
}

std::string RecordCode(const std::uint8_t *record) { return DecodeCode(record); }

DecoderMemory::DecoderMemory()
{
    Settings.fill(0xFF);
    Codes.fill(0xFF);
}

DecoderMemory DecoderMemory::WithSettings(const DecoderSettings &s, bool twoDoor, int series)
{
    DecoderMemory m;
    for (int door = 1; door <= (twoDoor ? 2 : 1); ++door) {
        const DoorSettings &d = s.OP[door - 1];
        // The order must follow locations 80 to 89, because the loop below derives the location
        // from the position. A value the write refuses leaves its bytes erased.
        const int values[10] = {d.AutoRelock, d.Egress,    d.ELCType,    d.ELCTime,      d.DoorInput,
                                d.DOTLTime,   d.DoorForced, d.MinLockout, d.TwoCodesMode, d.TwoCodesTime};
        for (int k = 0; k < 10; ++k)
            m.WriteDoorSetting(door, 80 + k, values[k], series);
    }
    m.Settings[37] = static_cast<std::uint8_t>(defaultCodeModeValue(s.DefaultCodeMode, twoDoor, series));
    m.WriteOption(91, s.MomentaryCodesCancelToggle, twoDoor);
    if (twoDoor)
        m.WriteOption(98, s.DTAInputtoDoorControl, twoDoor);
    m.WriteOption(99, s.Series2Compatibility, twoDoor);
    m.SetManagementCode(EncodeCode(s.ManagementCode));
    return m;
}

bool DecoderMemory::WriteDoorSetting(int door, int location, int value, int series)
{
    // Everything is checked before the first byte changes, so a refused write leaves no
    // half-written value.
    if ((door != 1 && door != 2) || !fits(location, value, series))
        return false;
    const int i = door - 1;
    switch (location) {
    case 83: Settings[4 + i] = static_cast<std::uint8_t>(value); break;
    case 89: Settings[6 + i] = static_cast<std::uint8_t>(value); break;
    case 85:
        // High byte first: 300 becomes 1 and 44, in bytes 8 and 9 for door 1 or 10 and 11 for door
        // 2.
        Settings[8 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
        Settings[9 + 2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        break;
    case 81:
        // The two bits of the egress value live in different bytes. On series 3 a value of 2
        // writes 0 to the flag byte and 1 to byte 12 or 13; other series leave that second byte
        // alone.
        setInvertedBits(Settings[2 + i], 3, 1, value & 1);
        if (series == 3)
            setInvertedBits(Settings[12 + i], 0, 1, value >> 1);
        break;
    case 88: setInvertedBits(Settings[2 + i], 6, 2, value); break;
    // flagShift cannot return -1 here, since fits has refused unknown locations and the times have
    // their own cases.
    default: setInvertedBits(Settings[2 + i], flagShift(location), 1, value); break;
    }
    return true;
}

int DecoderMemory::DoorSetting(int door, int location, int series) const
{
    // The door is not checked, so callers must pass 1 or 2.
    const int i = door - 1;
    switch (location) {
    case 83: return Settings[4 + i];
    case 89: return Settings[6 + i];
    case 85: return (Settings[8 + 2 * i] << 8) | Settings[9 + 2 * i];
    case 81:
        return invertedBits(Settings[2 + i], 3, 1) +
               (series == 3 ? 2 * invertedBits(Settings[12 + i], 0, 1) : 0);
    case 88: return invertedBits(Settings[2 + i], 6, 2);
    default: {
        const int shift = flagShift(location);
        return shift < 0 ? -1 : invertedBits(Settings[2 + i], shift, 1);
    }
    }
}

bool DecoderMemory::WriteOption(int location, int value, bool twoDoor)
{
    switch (location) {
    case 90:
        if (twoDoor ? !isTwoDoorCodeMode(value) : (value != 1 && value != 2))
            return false;
        Settings[37] = static_cast<std::uint8_t>(value);
        return true;
    case 91:
    case 99:
        if (value != 0 && value != 1)
            return false;
        setInvertedBits(Settings[36], location == 91 ? 1 : 0, 1, value);
        return true;
    case 98:
        if (!twoDoor || value < 0 || value > 2)
            return false;
        setInvertedBits(Settings[36], 6, 2, value);
        return true;
    default:
        return false; // 92..97 hold nothing the decoder lets anyone write
    }
}

int DecoderMemory::Option(int location) const
{
    switch (location) {
    case 90: return Settings[37];
    case 91: return invertedBits(Settings[36], 1, 1);
    case 98: return invertedBits(Settings[36], 6, 2);
    case 99: return invertedBits(Settings[36], 0, 1);
    default: return -1;
    }
}

CodeBytes DecoderMemory::ManagementCode() const
{
    CodeBytes c{};
    // The code fills bytes 43 to 47, the last five of the settings block.
    std::copy_n(Settings.begin() + 43, 5, c.begin());
    return c;
}

void DecoderMemory::SetManagementCode(const CodeBytes &code)
{
    std::copy(code.begin(), code.end(), Settings.begin() + 43);
}

void DecoderMemory::SetRecord(std::size_t slot, const std::uint8_t *record)
{
    if (slot < MaxSlots)
        std::memcpy(Codes.data() + RecordBytes * slot, record, RecordBytes);
}

} // namespace qel::sim
