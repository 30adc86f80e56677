#pragma once
// Get and Send on a terminal: questions asked on standard input, messages and a progress
// bar on standard error, for qelctl.
#include <string>

#include "comm/GetSend.h"

namespace qel {

// Answers the exchange's questions. On a terminal the user picks a button; without one the
// answer is the last button (No, Cancel) unless assumeYes, which answers the first (Yes,
// Retry) and Retry at most three times. Failure messages are printed on standard error.
class ConsolePrompter : public Prompter {
public:
    explicit ConsolePrompter(bool assumeYes);
    int Ask(const std::string &title, const std::string &text, const std::string &buttons,
            int icon, int defaultButton) override;

private:
    bool assumeYes_;
    bool interactive_;
    int retries_ = 0;
};

// A text bar on standard error, drawn only when it is a terminal.
class ConsoleProgress : public Progress {
public:
    ConsoleProgress();
    ~ConsoleProgress() override;

protected:
    void Changed() override;

private:
    bool enabled_;
    int shown_ = -1;
};

} // namespace qel
