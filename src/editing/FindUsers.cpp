/*
 * Matches a typed text against user numbers, codes and names in one pass over the active slots,
 * which keeps the result in slot order and free of duplicates.
 */
#include "editing/FindUsers.h"

#include <algorithm>

#include "model/UserNames.h"

namespace qel {

std::vector<int> FindUsers(const UserTable &users, std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::vector<int> found;
    if (text.empty())
        return found;
    const int active = std::clamp(users.ActiveUserCount, 0, MaxUsers);

    int number = -1;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        // Leading zeros as the grid shows them ("007"); a long run of digits is a code only.
        const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
        // "007" leaves "7" and "000" leaves nothing, which gives user 0; "1234" is too long for a
        // user number.
        if (digits.size() <= 3) {
            number = 0;
            for (char c : digits)
                number = number * 10 + (c - '0');
        }
    }
    // Shorter texts are not compared with codes, so "12" finds user 12 or a name but no code.
    const bool code = text.size() >= 3 && HasOnlyCodeCharacters(text);
    const std::string folded = FoldCase(text);
    for (int u = 0; u < active; ++u) {
        const UserSlot &slot = users[u];
        // One condition joined by "or" adds a user once even when number, code and name all match.
        if (u == number || (code && slot.code == text) ||
            (!slot.name.empty() && FoldCase(slot.name).find(folded) != std::string::npos))
            found.push_back(u);
    }
    return found;
}

std::string FindCountText(std::size_t index, std::size_t count)
{
    if (count == 0)
        return "No match";
    return std::to_string(index + 1) + " of " + std::to_string(count);
}

} // namespace qel
