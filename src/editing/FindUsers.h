#pragma once
// Find in the user table: what a typed text matches, and the "3 of 12" count.
//
//     std::vector<int> found = FindUsers(users, "417");   // user 417, and any slot whose code is 417
//     FindCountText(0, found.size());                     // "1 of 2"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/UserTable.h"

namespace qel {

// The active users the text matches, in slot order, each once: the user of that number (the
// text all digits, leading zeros allowed), a code equal to the whole text (a part of a code
// is no match), and a name holding the text whatever the case of its letters. Blanks around
// the text do not count; an empty text matches nothing.
std::vector<int> FindUsers(const UserTable &users, std::string_view text);

// "3 of 12" for the match at index (from 0) of count; "No match" when count is 0.
std::string FindCountText(std::size_t index, std::size_t count);

} // namespace qel
