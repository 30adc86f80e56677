#pragma once
// Bulk Add's reading of the interface module's code stream. The module sends a presented
// code as one character per keypad symbol (0x30 + its value: '0'-'9', ':' for '*', ';' for
// '#') and '=' at the end, and waits for one reply byte: 'F' when the code was taken, 0xC2
// otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

inline constexpr std::uint8_t BulkReplyAccepted = 'F';
inline constexpr std::uint8_t BulkReplyRefused = 0xC2;

// Assembles codes byte by byte. Its buffer and position are kept from one Bulk Add to the
// next, like the module's stream itself.
class CodeAssembler {
public:
    // One received byte (its top bit is ignored). Returns the code when the byte ended one.
    std::optional<std::string> Feed(std::uint8_t byte);

    // Nothing more arrived within the read time-out: the partial code is dropped.
    void EmptyRead() { position_ = 0; }

    int Position() const { return position_; }
    bool Pending() const { return position_ > 0; }

private:
    // A placeholder blank follows the last stored symbol; the end marker becomes a zero.
    std::array<char, 16> buffer_{};
    int position_ = 0;
};

// The codes collected so far and the status line under them.
class BulkCodeList {
public:
    // Decides on one complete code; returns the reply byte for the module.
    std::uint8_t Accept(const std::string &code, int activeUserCount);

    const std::vector<std::string> &Codes() const { return codes_; }
    const std::string &Status() const { return status_; }

private:
    std::vector<std::string> codes_;
    std::string status_ = "0 codes read";
};

// The longest status line a list for this many users can show, to size the list's font by.
std::string LongestBulkStatus(int activeUserCount);

// The assembler that outlives the dialog.
CodeAssembler &BulkAddAssembler();

inline constexpr char CommunicationsErrorTitle[] = "Communications Error";
std::string UnableToOpenPortText(const std::string &port);

} // namespace qel
