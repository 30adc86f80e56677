#pragma once
// Runs of codes written into consecutive user slots: the sequence of Batch Add and the
// store step that Batch Add and Bulk Add share.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/UserTable.h"

namespace qel {

// The code being counted, right-aligned in nine characters with blanks in front.
class RunBuffer {
public:
    explicit RunBuffer(std::string_view startCode);

    // The current code without its leading blanks.
    std::string Code() const;

    // One step on: base 10 over the digits, or base 12 over 0-9, '*', '#' (in that order).
    // '*' and '#' count on in both bases; a carry into a blank grows the code by a '1', and
    // a carry out of the first of the nine characters is dropped.
    void Advance(bool base12);

private:
    std::array<char, MaxCodeLength> chars_{};
};

// count codes from startCode on, the first being startCode itself.
std::vector<std::string> BatchCodes(std::string_view startCode, int count, bool base12);

struct RunOutcome {
    int Start = 0;
    int End = 0;          // one past the last slot written
    bool Cut = false;     // the run passed ActiveUserCount and was cut there
    bool Refused = false; // some code was held outside the run, or was the management code;
                          // its slot was left empty
    std::vector<int> RefusedSlots; // those slots
    // Some code of the (cut) run breaks the code rule: the whole run was refused and nothing
    // stored. ValidBefore codes come before the first such code, InvalidCode.
    bool Invalid = false;
    int ValidBefore = 0;
    std::string InvalidCode;
};

// Writes codes[k] (its first nine characters) into slot start + k with both modes, for the
// active slots only. A code held by an active user outside start..end-1, or equal to the
// management code, is not stored: that slot's code is emptied and its modes are kept.
// A run holding a code that the code rule refuses is not stored at all: a table must never
// hold a code that the decoder, the grid and the settings file refuse, and a run cut short
// at an arbitrary user would leave cards of the batch without their codes.
RunOutcome StoreRun(UserTable &users, int start, const std::vector<std::string> &codes,
                    std::uint8_t output1, std::uint8_t output2, std::string_view managementCode);

// The end of a run of count codes from start, and whether ActiveUserCount cuts it.
RunOutcome BoundRun(const UserTable &users, int start, int count);

// Batch Add after OK: count codes from startCode on into the slots from start, cut at
// ActiveUserCount; the codes beyond the cut are not generated.
RunOutcome BatchRun(UserTable &users, int start, int count, std::string_view startCode, bool base12,
                    std::uint8_t output1, std::uint8_t output2, std::string_view managementCode);

// One message that follows a run, in the order they are shown.
struct RunMessage {
    std::string Title;
    std::string Text;
    int Icon = 0; // MessageIcon: 2 warning, 3 error
};
std::vector<RunMessage> RunMessages(const RunOutcome &run);

// The text of the warning for a run refused for an invalid code.
std::string InvalidRunText(int validBefore, const std::string &invalidCode);

// The texts the run's messages show.
inline constexpr char RunWarningTitle[] = "Warning";
inline constexpr char RunWarningText[] =
    "More cards read than there is room to store.\n\nExcess will be ignored.";
inline constexpr char RunCodeErrorTitle[] = "Code Error";
inline constexpr char RunCodeErrorText[] =
    "Some codes read in are already in memory.\n\nThese user locations have been left blank.";
inline constexpr char ReadingCodesStatusText[] = "Reading in codes through RUX";

} // namespace qel
