/*
 * Lets an exchange ask its questions and show its progress on a terminal. Ask prints the text,
 * then either picks an answer itself or reads one from standard input, and returns the button's
 * number counted from 1. Whether a user can answer is settled once, in the constructor, and needs
 * both standard input and standard error to be terminals. The progress bar needs only standard
 * error and redraws when the whole percentage changes.
 */
#include "comm/ConsoleExchange.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace qel {

namespace {
constexpr int MaxAutomaticRetries = 3;

// Splits a button list at its line ends: "Yes\r\nNo" gives "Yes" and "No".
std::vector<std::string> captions(const std::string &buttons)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(buttons);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The dialog's texts use "\r\n" and "\n"; the terminal wants plain line ends.
std::string plain(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}
} // namespace

ConsolePrompter::ConsolePrompter(bool assumeYes)
    : assumeYes_(assumeYes), interactive_(isatty(fileno(stdin)) && isatty(fileno(stderr)))
{
}

int ConsolePrompter::Ask(const std::string &title, const std::string &text,
                         const std::string &buttons, int, int defaultButton)
{
    const std::vector<std::string> choices = captions(buttons);
    std::fprintf(stderr, "\n%s\n%s\n", title.c_str(), plain(text).c_str());
    if (choices.size() <= 1)
        return 1;
    // The last button is the refusing one. assumeYes takes the first instead, until three Retry
    // answers are used up; the count runs over the prompter's whole life, not per question.
    if (!interactive_) {
        int answer = static_cast<int>(choices.size());
        if (assumeYes_ && !(choices[0] == "Retry" && retries_ >= MaxAutomaticRetries)) {
            answer = 1;
            if (choices[0] == "Retry")
                ++retries_;
        }
        std::fprintf(stderr, "-> %s\n", choices[static_cast<std::size_t>(answer - 1)].c_str());
        return answer;
    }
    for (;;) {
        std::fprintf(stderr, "[");
        for (std::size_t i = 0; i < choices.size(); ++i)
            std::fprintf(stderr, "%s%zu %s", i ? ", " : "", i + 1, choices[i].c_str());
        std::fprintf(stderr, "] (default %d): ", defaultButton);
        std::string reply;
        // End of input counts as the last button, so a closed terminal cannot keep this loop
        // asking.
        if (!std::getline(std::cin, reply))
            return static_cast<int>(choices.size());
        if (reply.empty())
            return defaultButton;
        // A number or a first letter in either case matches, and the first fitting button wins.
        // Any other reply repeats the question.
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const bool byNumber = reply == std::to_string(i + 1);
            const bool byLetter = reply.size() == 1 && !choices[i].empty() &&
                                  std::tolower(static_cast<unsigned char>(reply[0])) ==
                                      std::tolower(static_cast<unsigned char>(choices[i][0]));
            if (byNumber || byLetter)
                return static_cast<int>(i + 1);
        }
    }
}


ConsoleProgress::ConsoleProgress() : enabled_(isatty(fileno(stderr))) {}

ConsoleProgress::~ConsoleProgress()
{
    if (enabled_ && shown_ >= 0)
        std::fprintf(stderr, "\r%60s\r", "");
}

void ConsoleProgress::Changed()
{
    if (!enabled_ || Maximum() <= 0)
        return;
    // Position 25 of 200 gives 12 percent, which fills 4 of the 40 places.
    const int percent = std::max(0, std::min(100, Position() * 100 / Maximum()));
    if (percent == shown_)
        return;
    shown_ = percent;
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(40 - filled), '.').c_str(), percent);
    std::fflush(stderr);
}

} // namespace qel
