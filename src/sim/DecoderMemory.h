#pragma once
// The simulated decoder's memory, laid out as the decoder keeps it: a 48-byte settings
// block and a 4000-byte code image of 5-byte user records. The decoder side encodes each
// setting location (Mem 80..99) into the block itself, independently of the program's
// decoder, so a Send followed by a Get proves both ends agree on the layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/Codec.h"
#include "model/DecoderSettings.h"

namespace qel::sim {

constexpr std::size_t SettingsBlockBytes = 48;
constexpr std::size_t RecordBytes = 5;
constexpr std::size_t RecordsPerBlock = 50;
constexpr std::size_t CodeBlockBytes = RecordBytes * RecordsPerBlock;
constexpr std::size_t MaxSlots = 800;
constexpr std::size_t CodeImageBytes = RecordBytes * MaxSlots;

using Record = std::array<std::uint8_t, RecordBytes>;

// A user record as the decoder stores it: nine code nibbles, then OP2 mode in bits 2-3 and
// OP1 mode in bits 0-1 of byte 4.
Record MakeRecord(std::string_view code, int op1Mode, int op2Mode);
// The code part of a record, or "" for an empty slot.
std::string RecordCode(const std::uint8_t *record);

struct DecoderMemory {
    std::array<std::uint8_t, SettingsBlockBytes> Settings{};
    std::array<std::uint8_t, CodeImageBytes> Codes{};

    // Erased memory: every byte 0xFF (every inverted setting reads 0, every slot empty).
    DecoderMemory();

    // Memory holding these settings, as a decoder of this kind stores them.
    static DecoderMemory WithSettings(const DecoderSettings &settings, bool twoDoor, int series);

    // Location writes as the decoder carries them out. They return false and change
    // nothing when the value does not fit the location (the decoder refuses it).
    bool WriteDoorSetting(int door, int location, int value, int series);
    bool WriteOption(int location, int value, bool twoDoor);
    // The value a location holds, in the units it is written in.
    int DoorSetting(int door, int location, int series) const;
    int Option(int location) const;

    CodeBytes ManagementCode() const;
    void SetManagementCode(const CodeBytes &code);
    bool Series2Compatibility() const { return (Settings[36] & 0x01) == 0; }

    const std::uint8_t *RecordAt(std::size_t slot) const { return Codes.data() + RecordBytes * slot; }
    void SetRecord(std::size_t slot, const std::uint8_t *record);
    void EraseUsers() { Codes.fill(0xFF); }
};

} // namespace qel::sim
