#pragma once
// The decoder's memory image as it travels on a memory read: a 48-byte settings block and
// 250-byte code blocks of fifty 5-byte user records.
#include <array>
#include <cstdint>

#include "comm/Codec.h"
#include "comm/Frames.h"
#include "model/DecoderSettings.h"
#include "model/UserTable.h"

namespace qel {

constexpr int SettingsBlockSize = 48;
constexpr int CodeBlockSize = 250;
constexpr int UserRecordSize = 5;
constexpr int MaxCodeBlocks = 16;
constexpr int CodeImageSize = CodeBlockSize * MaxCodeBlocks;

using SettingsBlock = std::array<std::uint8_t, SettingsBlockSize>;
using CodeImage = std::array<std::uint8_t, CodeImageSize>;
using UserRecord = std::array<std::uint8_t, UserRecordSize>;

// Where the settings block keeps what the program reads and writes.
namespace mem {
constexpr int Door1Flags = 2, Door2Flags = 3;
constexpr int ELCTime = 4, TwoCodesTime = 6, DOTLTime = 8; // + door index (DOTL: + 2 * door)
constexpr int EgressHigh = 12;                             // + door index
constexpr int Series3Flags = 36;
constexpr int DefaultCodeMode = 37;
constexpr int ManagementCode = 43;
} // namespace mem

// Block count of a memory read for the type and series selected (series index 0..2).
int CodeBlockCount(int decoderType, int decoderSeries);

// Series 2 compatibility as the settings block stores it: bit 0 of byte 36 clear = enabled.
inline bool Series2CompatibilityEnabled(const SettingsBlock &b)
{
    return (b[mem::Series3Flags] & 0x01) == 0;
}

// The settings fields of a block as list indexes and seconds. The series-3 parts follow
// the type and series passed in (the window's, as identification left them). Type and
// series in the result are copied from the arguments; the management code is left empty
// (its five bytes are in ManagementCodeOf).
DecoderSettings DecodeSettingsBlock(const SettingsBlock &block, int decoderType, int decoderSeries);
CodeBytes ManagementCodeOf(const SettingsBlock &block);

// Default code mode as sent to and stored in the decoder, from the list index, and back.
int DefaultCodeModeValue(int index, bool twoDoor);
int DefaultCodeModeIndex(int value, bool twoDoor, bool series3);

// A user record: nine code nibbles, then OP2 mode in bits 2-3 and OP1 mode in bits 0-1 of
// byte 4. A mode of 3 (erased memory) reads as Momentary with a code, Disabled without.
// Decoding into a slot changes OP2 only for the two-door type.
void DecodeUserRecord(const std::uint8_t *record, bool twoDoor, UserSlot &slot);
UserRecord EncodeUserRecord(const UserSlot &slot, bool twoDoor);

} // namespace qel
