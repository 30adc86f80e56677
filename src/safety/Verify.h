#pragma once
// The read-back check after a Send: what the decoder holds against what the Send wrote.
#include <string>
#include <vector>

#include "comm/MemoryRead.h"

namespace qel {

// One setting the Send covered (written, or already holding the value): option locations
// 90..99 with Door 0, door locations 80..89 with Door 1 or 2.
struct SentSetting {
    int Location = 0;
    int Door = 0;
    int Value = 0;
};

// What a Send meant the decoder to hold afterwards.
struct SendTarget {
    std::vector<SentSetting> Settings;
    bool CheckManagementCode = false;
    CodeBytes ManagementCode{};
    // Users: the records as they should read back (erased where no code was written), for
    // the slots below UserCount; UserCount 0 when the Send wrote no users.
    CodeImage Users{};
    int UserCount = 0;
    bool TwoDoor = false;
};

struct VerifyReport {
    int SettingsDiffer = 0; // the management code counts as a setting
    int UsersDiffer = 0;
    std::vector<std::string> Settings; // captions of the settings that differ, in Send order
    std::vector<int> Users;            // the slots that differ
    // The decoder still takes the code it had before the Send: it ignored the new one.
    bool CodeNotChanged = false;
    bool Ok() const { return SettingsDiffer == 0 && UsersDiffer == 0 && !CodeNotChanged; }
};

// The value a setting location holds in a memory read, as the Send compares it (location 90
// as the stored default-code-mode byte).
int StoredSettingValue(const DecoderMemory &memory, int location, int door);

// Compares the read-back memory with the target. Users are compared as they decode (code,
// output 1, and output 2 on the two-door type), so bits the program never reads do not count.
VerifyReport CompareWithTarget(const SendTarget &target, const DecoderMemory &memory,
                               const CodeImage &image);

// The caption of a setting location ("Door 1 ELC time", "Default Code Mode").
std::string SettingCaption(int location, int door);

inline constexpr const char *VerifyErrorTitle = "Verify Error";
// "The QEL does not hold what was sent: 1 setting and 3 users differ.\n\nSend again.", with
// the settings and (up to ten of) the users named between the two when the report has them.
std::string VerifyFailedText(const VerifyReport &report);
inline constexpr const char *CodeNotChangedTitle = "Management Code Error";
// The new management code was sent but the decoder still logs in with its old one.
std::string CodeNotChangedText(const VerifyReport &report);

} // namespace qel
