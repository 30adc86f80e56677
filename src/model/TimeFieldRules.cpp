/*
 * Turns the text of a time edit, its arrow keys and its spinner clicks into a number held within
 * the field's range, without touching a widget. Text goes through ParseInteger and then ClampTime,
 * while the two stepping functions wrap round instead of clamping. Nothing is remembered between
 * calls, so the caller passes in the current position or last good value and applies the result.
 */
#include "model/TimeFieldRules.h"

#include <charconv>

namespace qel {

ConvertError::ConvertError(const std::string &text)
    : std::runtime_error("'" + text + "' is not a valid integer value")
{
}

bool ParseInteger(std::string_view text, int &value)
{
    // std::from_chars accepts a leading minus but no plus, so one plus is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    int v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // Trailing characters leave ptr short of end and a number too large for int sets ec; value is
    // then left untouched.
    if (ec != std::errc() || ptr != end)
        return false;
    value = v;
    return true;
}

int StrictToInt(std::string_view text)
{
    int v = 0;
    if (!ParseInteger(text, v))
        throw ConvertError(std::string(text));
    return v;
}

int ClampTime(const TimeRange &range, int value)
{
    if (value < range.Minimum)
        return range.Minimum;
    if (value > range.Maximum)
        return range.Maximum;
    return value;
}

TimeChangeResult TimeChange(const TimeRange &range, std::string_view text)
{
    int v = 0;
    if (!ParseInteger(text, v))
        v = 0;
    const int position = ClampTime(range, v);
    // In a range of 1 to 255, "007" becomes "7" and "300" becomes "255"; an empty text stays empty
    // while the position becomes 1.
    return {text.empty() ? std::string() : std::to_string(position), position};
}

TimeKeyResult TimeKeyDown(const TimeRange &range, int position, bool textEmpty, TimeKey key)
{
    int v = position;
    if (key == TimeKey::Up) {
        if (!textEmpty)
            ++v;
        if (v > range.Maximum)
            v = range.Minimum;
    } else if (key == TimeKey::Down) {
        --v;
        if (v < range.Minimum)
            v = range.Maximum;
    }
    const bool arrow = key != TimeKey::Other;
    return {v, arrow, arrow || !textEmpty};
}

int TimeSpinnerStep(const TimeRange &range, int position, int delta)
{
    const int v = position + delta;
    // In a range of 1 to 255, a step up from 255 gives 1 and a step down from 1 gives 255.
    if (v > range.Maximum)
        return range.Minimum;
    if (v < range.Minimum)
        return range.Maximum;
    return v;
}

int TimeExit(const TimeRange &range, std::string_view text)
{
    return ClampTime(range, StrictToInt(text));
}

TimeExitResult TimeExitOrRestore(const TimeRange &range, std::string_view text, int lastGood)
{
    int v = 0;
    if (ParseInteger(text, v))
        return {ClampTime(range, v), false, {}};
    return {ClampTime(range, lastGood), true, ConvertError(std::string(text)).what()};
}

bool IsTimeText(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace qel
