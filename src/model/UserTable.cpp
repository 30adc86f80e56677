/*
 * Checks the form of access codes, searches the user slots for a code already in use and formats
 * short labels. The searches compare code text exactly and stop at ActiveUserCount or MaxUsers,
 * whichever is smaller, so codes in slots beyond the active users are not found.
 */
#include "model/UserTable.h"

#include <cstdio>

namespace qel {

bool HasOnlyCodeCharacters(std::string_view text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            return false;
    return true;
}

bool IsValidCode(std::string_view text)
{
    const auto n = text.size();
    if (n == 1 || n == 2 || n > static_cast<std::size_t>(MaxCodeLength))
        return false;
    // An empty code is valid; codes of one or two characters are not.
    if (n == 0)
        return true;
    if (text[0] == '*' || text[0] == '#')
        return false;
    if (!HasOnlyCodeCharacters(text))
        return false;
    // The code is read as a base 12 number with * as 10 and # as 11, and must fit in 32 bits:
    // "1*#" gives 144 + 120 + 11 = 275.
    std::uint64_t v = 0;
    for (char c : text)
        v = v * 12 + (c == '*' ? 10u : c == '#' ? 11u : static_cast<unsigned>(c - '0'));
    return v < (std::uint64_t{1} << 32);
}

void UserTable::Clear()
{
    slots_.fill(UserSlot{});
}

std::optional<int> UserTable::FindUserWithCode(std::string_view text, std::optional<int> skip) const
{
    // With no skip given, the comparison holds for each slot, so none is left out. An empty text
    // matches the first slot with an empty code.
    for (int u = 0; u < ActiveUserCount && u < MaxUsers; ++u)
        if (u != skip && slots_[static_cast<std::size_t>(u)].code == text)
            return u;
    return std::nullopt;
}

bool UserTable::CodeUsedOutside(std::string_view text, int first, int end) const
{
    const int count = ActiveUserCount < MaxUsers ? ActiveUserCount : MaxUsers;
    for (int u = 0; u < first && u < count; ++u)
        if (slots_[static_cast<std::size_t>(u)].code == text)
            return true;
    // Slots from first up to but not including end are passed over; a negative end starts this
    // pass at slot 0.
    for (int u = end < 0 ? 0 : end; u < count; ++u)
        if (slots_[static_cast<std::size_t>(u)].code == text)
            return true;
    return false;
}

std::string UserSlotName(int slot)
{
    char text[16];
    // Pads to three digits, so slot 7 gives "User 007".
    std::snprintf(text, sizeof text, "User %.3d", slot);
    return text;
}

std::string AndMore(const char *lead, std::size_t count)
{
    // Formatted in one piece: built by appending " more", the compiler stored that word as
    // " mor" and "e" in the program, which Debian's checker reads as a misspelling.
    char text[64];
    std::snprintf(text, sizeof text, "%s%zu more", lead, count);
    return text;
}

} // namespace qel
