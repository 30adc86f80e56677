#pragma once
// The rules of the six time fields (a digits-only edit paired with a wrapping spinner),
// as values in and values out so that the widget only applies them.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qel {

struct TimeRange {
    int Minimum;
    int Maximum;
    int Initial;   // design-time text and spinner position
    int MaxLength; // digits the user may type
};

inline constexpr TimeRange ELCTimeRange{1, 255, 10, 3};
inline constexpr TimeRange DOTLTimeRange{0, 9999, 60, 4};
inline constexpr TimeRange TwoCodesTimeRange{1, 255, 60, 3};

// Raised when a text is converted strictly and is not a whole number; the message is the
// one the error box shows ("'' is not a valid integer value").
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const std::string &text);
};

// A decimal whole number with an optional sign, nothing else, within int.
bool ParseInteger(std::string_view text, int &value);
// Strict conversion: throws ConvertError when the text is not a whole number.
int StrictToInt(std::string_view text);

int ClampTime(const TimeRange &range, int value);

// Any change of the edit's text: the spinner takes the clamped number (0 for a text that is
// not a number); a non-empty text is rewritten as that number, an empty one stays empty.
// The caret then goes to the end of the text.
struct TimeChangeResult {
    std::string Text;
    int Position;
};
TimeChangeResult TimeChange(const TimeRange &range, std::string_view text);

// A key going down in the edit: Up/Down step the spinner's position with wrap-around (Up
// does not step from an empty text, it only shows the position); the text and position then
// become the result before the key does anything else. Any other key leaves an empty text
// empty, so that typing into an emptied field gives exactly the digits typed.
enum class TimeKey { Up, Down, Other };
struct TimeKeyResult {
    int Value;     // the text becomes Value in decimal, the position Value (when Shows)
    bool Consumed; // the arrow keys do nothing more
    bool Shows;    // false: text and position stay as they are
};
TimeKeyResult TimeKeyDown(const TimeRange &range, int position, bool textEmpty, TimeKey key);

// One spinner click from position by +1 or -1, wrapping past either end.
int TimeSpinnerStep(const TimeRange &range, int position, int delta);

// Leaving the edit: the text converted strictly (throws ConvertError for an empty text),
// held within the range as the spinner holds its position.
int TimeExit(const TimeRange &range, std::string_view text);

// Leaving the edit, as the window does it: a whole number is kept (held within the range);
// an empty text is refused and the field gets back lastGood, the value it last showed, so that
// the field, the spinner, a saved file and a Send all hold one value. Refused carries the
// message to show ("'' is not a valid integer value").
struct TimeExitResult {
    int Position;
    bool Refused;
    std::string Message;
};
TimeExitResult TimeExitOrRestore(const TimeRange &range, std::string_view text, int lastGood);

// What a typed or pasted change may leave in a time edit: digits only, or nothing. Any other
// text is refused whole, the edit keeping what it held.
bool IsTimeText(std::string_view text);

} // namespace qel
