#pragma once
// Small decisions of the print options: which printer to select, how its name is shown,
// what a margin field may hold and what it stores.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The printer to select at start: the stored one when an installed printer has exactly that
// name (case-sensitive), otherwise the system default (empty when there is none).
std::string SelectStoredPrinter(const std::string &defaultPrinter,
                                const std::vector<std::string> &installed,
                                const std::string &stored);

// The printer name as the dialog shows it: "Printer on Port" up to " on " (its blank kept),
// otherwise what follows the last backslash, so a shared printer is shown without its server.
std::string PrinterLabelText(const std::string &printerName);

// A margin as typed: digits with at most one point and at least one digit ("12", "12.5",
// ".5", "5."); anything else, including an empty text, is not a number.
std::optional<double> ParseMarginText(std::string_view text);

// The margin fields keep their text empty or a number not below 0.
bool IsAcceptedMarginText(std::string_view text);

// The margin kept in the preferences: the text as a whole number, else 10.
int StoredMarginValue(std::string_view text);

// What a margin field shows for a stored margin: the value when the field can hold it (0 to
// 99999), otherwise the default 10, which is then what prints and what is stored again.
int ShownMarginValue(int stored);

// The characters a margin field lets through from the keyboard (8 erases backwards).
bool IsMarginKeyChar(char c);

} // namespace qel
