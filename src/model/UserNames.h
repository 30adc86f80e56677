#pragma once
// User names: free text of up to 40 characters in any language, held as UTF-8. The decoder
// has no names; they live in the settings file, the export, the report and the grid.
#include <string>
#include <string_view>

namespace qel {

// The form every name is kept in: control characters (C0, DEL, C1) removed, bytes that are
// not UTF-8 replaced by U+FFFD, blanks at either end trimmed, cut to MaxNameLength characters
// (never inside a character). A settings-file line holds it exactly and reads back the same.
std::string CleanUserName(std::string_view text);

// How many characters (code points) a UTF-8 text holds.
std::size_t NameLength(std::string_view utf8);

// The text with letters in one case, for matching names whatever case was typed: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic capitals become small letters.
std::string FoldCase(std::string_view utf8);

} // namespace qel
