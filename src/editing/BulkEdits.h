#pragma once
// Commands that change every one of the 800 user slots at once, whatever ActiveUserCount.
#include <cstdint>
#include <string_view>

#include "model/UserTable.h"

namespace qel {

// The mode a "Set all ..." menu item stands for, read from its caption: Toggle if it says
// "Toggle", else Momentary if it says "Momentary", else Disabled.
OutputMode OutputModeFromCaption(std::string_view caption);

// output 1 or 2; codes stay as they are, empty slots get the mode too.
void SetAllOutputs(UserTable &users, int output, std::uint8_t mode);

inline constexpr char ClearCodesTitle[] = "Confirmation";
inline constexpr char ClearCodesText[] = "Are you sure you want to clear all the codes?";

} // namespace qel
