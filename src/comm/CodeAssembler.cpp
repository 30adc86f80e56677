/*
 * Turns the module's characters into code strings and decides which of them join the list. Feed
 * collects symbols until '=' and hands back a copy; Accept then checks it, updates the status line
 * and picks the reply byte. The assembler is shared between dialogs, while each list starts empty.
 */
#include "comm/CodeAssembler.h"

#include <algorithm>

#include "model/UserTable.h"

namespace qel {

std::optional<std::string> CodeAssembler::Feed(std::uint8_t byte)
{
    const char c = static_cast<char>(byte & 0x7F);
    // Writes two places, the symbol and a blank after it. The count is at most 9 on entry, because
    // Feed resets anything higher, so the last index touched is 10 of the buffer's 16.
    auto advance = [this](char stored) {
        buffer_[static_cast<std::size_t>(position_)] = stored;
        ++position_;
        buffer_[static_cast<std::size_t>(position_)] = ' ';
    };
    std::optional<std::string> code;
    if (c >= '0' && c <= '9') {
        advance(c);
    } else if (c == ':') {
        advance('*');
    } else if (c == ';') {
        advance('#');
    } else if (c == '=') {
        buffer_[static_cast<std::size_t>(position_)] = '\0';
        code.emplace(buffer_.data(), static_cast<std::size_t>(position_));
    } else {
        position_ = 0;
    }
    // More than nine symbols: the count starts again over the old ones.
    if (position_ > 9)
        position_ = 0;
    if (code)
        position_ = 0;
    return code;
}

std::uint8_t BulkCodeList::Accept(const std::string &code, int activeUserCount)
{
    const std::string n = std::to_string(codes_.size());
    // Checked first, so once the list is full even a duplicate or invalid code gets the "no more
    // allowed" status.
    if (static_cast<int>(codes_.size()) >= activeUserCount) {
        status_ = n + " codes read, no more allowed";
        return BulkReplyRefused;
    }
    if (code.size() >= 3 && IsValidCode(code)) {
        if (std::find(codes_.begin(), codes_.end(), code) != codes_.end()) {
            status_ = "Card already read, " + n + " codes read";
            return BulkReplyRefused;
        }
        codes_.push_back(code);
        status_ = std::to_string(codes_.size()) + " codes read";
        return BulkReplyAccepted;
    }
    status_ = "Invalid Code, " + n + " codes read";
    return BulkReplyRefused;
}

std::string LongestBulkStatus(int activeUserCount)
{
    // Refusals name the codes listed so far, at most one fewer than the users; a full list
    // names them all.
    const std::string most = std::to_string(std::max(activeUserCount - 1, 0));
    const std::string candidates[] = {
        "Card already read, " + most + " codes read",
        "Invalid Code, " + most + " codes read",
        std::to_string(std::max(activeUserCount, 0)) + " codes read, no more allowed",
    };
    // For 100 users the lengths are 32, 27 and 31, so the "Card already read" line with 99 is
    // returned.
    return *std::max_element(std::begin(candidates), std::end(candidates),
                             [](const std::string &a, const std::string &b) { return a.size() < b.size(); });
}

CodeAssembler &BulkAddAssembler()
{
    static CodeAssembler assembler;
    return assembler;
}

std::string UnableToOpenPortText(const std::string &port)
{
    return "Unable to open " + port + ".\n\nPort may be in use by another program.";
}

} // namespace qel
