#pragma once
// The decoder's users: 800 slots of a keypad code and a mode per output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum OutputMode : std::uint8_t { Disabled = 0, Momentary = 1, Toggle = 2 };

constexpr int MaxUsers = 800;
constexpr int MaxCodeLength = 9;
constexpr int MaxNameLength = 40; // characters, not bytes

struct UserSlot {
    std::string code; // empty: no code; else 3..9 of 0-9 * #
    std::uint8_t output1 = Disabled;
    std::uint8_t output2 = Disabled;
    // Who holds the code, in UTF-8; the decoder never sees it. Kept as CleanUserName leaves it.
    std::string name{}; // the {} lets brace lists leave the name out without a warning

    bool operator==(const UserSlot &) const = default;
};

// The code rule: empty, or 3..9 keypad characters not starting with * or #,
// whose base-12 value fits in 32 bits.
bool IsValidCode(std::string_view text);

// True when every character is 0-9, * or # (the entry filter's character set).
bool HasOnlyCodeCharacters(std::string_view text);

class UserTable {
public:
    UserTable() = default;

    UserSlot &operator[](int user) { return slots_[static_cast<std::size_t>(user)]; }
    const UserSlot &operator[](int user) const { return slots_[static_cast<std::size_t>(user)]; }

    // Empty codes and both modes Disabled in all 800 slots, whatever ActiveUserCount.
    void Clear();

    // Lowest active user other than skip whose code equals text exactly.
    std::optional<int> FindUserWithCode(std::string_view text, std::optional<int> skip) const;
    // True if an active user below first, or from end up, holds exactly this code.
    bool CodeUsedOutside(std::string_view text, int first, int end) const;

    int ActiveUserCount = MaxUsers; // set only by the type/series rule

    bool operator==(const UserTable &) const = default;

private:
    std::array<UserSlot, MaxUsers> slots_{};
};

// "User 007": a slot as messages and comparisons name it, at least three digits.
std::string UserSlotName(int slot);
// The tail of a list cut short: lead, then "N more" (" and 12 more").
std::string AndMore(const char *lead, std::size_t count);

} // namespace qel
