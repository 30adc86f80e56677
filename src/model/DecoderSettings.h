#pragma once
// Every setting of one decoder, valued as the window shows it: a list field holds the
// index of its selected entry (-1 for none), a time field whole seconds.
#include <array>
#include <string>

namespace qel {

// One door's settings; OP[0] is the window's OP1... row of controls, OP[1] the OP2... row.
struct DoorSettings {
    int AutoRelock = 1;    // Mem 80: 0 Disabled, 1 Enabled
    int Egress = 0;        // Mem 81: 2 or 4 entries depending on series-3 mode
    int ELCType = 0;       // Mem 82
    int ELCTime = 10;      // Mem 83: 1..255 s
    int DoorInput = 0;     // Mem 84
    int DOTLTime = 60;     // Mem 85: 0..9999 s
    int DoorForced = 1;    // Mem 86
    int MinLockout = 0;    // Mem 87
    int TwoCodesMode = 0;  // Mem 88: 4 entries
    int TwoCodesTime = 60; // Mem 89: 1..255 s

    bool operator==(const DoorSettings &) const = default;
};

struct DecoderSettings {
    std::array<DoorSettings, 2> OP{};
    int DefaultCodeMode = 0;            // Mem 90
    int MomentaryCodesCancelToggle = 0; // Mem 91
    int DTAInputtoDoorControl = 0;      // Mem 98
    int Series2Compatibility = 0;       // Mem 99
    std::string ManagementCode;         // Mem 9
    int DecoderType = 0;                // 0 QEL1, 1 QEL2
    int DecoderSeries = 2;              // 0 "1", 1 "2", 2 "3"

    bool operator==(const DecoderSettings &) const = default;
};

inline bool IsTwoDoor(const DecoderSettings &s) { return s.DecoderType != 0; }
inline bool IsSeries3Mode(const DecoderSettings &s)
{
    return s.DecoderSeries == 2 && s.Series2Compatibility == 0;
}

} // namespace qel
