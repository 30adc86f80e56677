/*
 * Keeps the print option rules free of state and of any printer access: margin text is filtered by
 * key, checked as a possibly fractional number, and stored only as a whole number, with 10 as the
 * fallback.
 */
#include "print/PrintRules.h"

#include <charconv>
#include <climits>

namespace qel {

std::string SelectStoredPrinter(const std::string &defaultPrinter,
                                const std::vector<std::string> &installed,
                                const std::string &stored)
{
    if (!stored.empty())
        for (const std::string &name : installed)
            if (name == stored)
                return name;
    return defaultPrinter;
}

std::string PrinterLabelText(const std::string &name)
{
    // The first " on " decides, and the cut keeps its leading blank: "Laser on LPT1:" becomes
    // "Laser ".
    const std::size_t on = name.find(" on ");
    if (on != std::string::npos)
        return name.substr(0, on + 1);
    const std::size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::optional<double> ParseMarginText(std::string_view text)
{
    int digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0, scale = 0;
    for (char c : text) {
        if (c == '.') {
            scale = 1;
            continue;
        }
        // scale stays 0 until the point is met, then shrinks tenfold per digit: "12.5" builds 12,
        // then adds 5 * 0.1.
        if (scale == 0) {
            value = value * 10 + (c - '0');
        } else {
            scale /= 10;
            value += (c - '0') * scale;
        }
    }
    return value;
}

bool IsAcceptedMarginText(std::string_view text)
{
    return text.empty() || ParseMarginText(text).has_value();
}

int ShownMarginValue(int stored)
{
    return stored >= 0 && stored <= 99999 ? stored : 10;
}

int StoredMarginValue(std::string_view text)
{
    if (text.empty())
        return 10;
    // A point is refused here although ParseMarginText takes it, so "12.5" stores 10, not 12.
    // Digits too large for an int make from_chars fail, which also stores 10.
    for (char c : text)
        if (c < '0' || c > '9')
            return 10;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return 10;
    return value;
}

bool IsMarginKeyChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 8;
}

} // namespace qel
