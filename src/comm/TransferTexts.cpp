/*
 * Turns link results, slot lists and counts into the English wording shown around Get and Send.
 * FailureMessage maps a result to a title and text, or to nothing when the result has no message.
 * The other functions each build one finished string from their arguments. No state is kept and no
 * dialog is opened here, so the functions can be called in whatever order suits the caller.
 */
#include "comm/TransferTexts.h"

#include "model/UserTable.h"

namespace qel {

std::optional<TransferMessage> FailureMessage(Exchange exchange, LinkResult result,
                                              const std::string &portName)
{
    // The direction matters in two ways: the write results below have text only for a Send, and a
    // port that would not open is titled "Communications Error" for a Send but "Communication
    // Error" for a Get.
    const bool send = exchange == Exchange::Send;
    switch (result) {
    case LinkNoResponse:
        return TransferMessage{"Communication Error",
                               "No response from RUXs4 & QEL.\n\nEnsure correct COM port is "
                               "selected, RUX is setup\ncorrectly and QEL1/2 is wired correctly."};
    case LinkRefused:
        return TransferMessage{"Management Code Error",
                               "Incorrect Management Code.\n\nIf QEL1/2 is Series 2 put in program "
                               "mode\notherwise enter correct management code."};
    case LinkUnexpected:
        return TransferMessage{"Communication Error", "An unknown communication error occured."};
    case LinkDataError:
        return TransferMessage{"Data Error", "Error in received data.\n\nTry again."};
    case LinkPortNotOpened:
        return TransferMessage{send ? "Communications Error" : "Communication Error",
                               "Unable to open " + portName +
                                   ".\n\nPort may be in use by another program."};
    case LinkUserWriteFailed:
        if (send)
            return TransferMessage{"Programming Error", "Error programming new codes.\n\nTry again."};
        break;
    case LinkSettingWriteFailed:
        if (send)
            return TransferMessage{"Programming Error",
                                   "Error programming new settings.\n\nTry again."};
        break;
    case LinkSeries1Settings:
        if (send)
            return TransferMessage{"Programming Error",
                                   "The QEL is a Series 1 and the settings cannot be programmed "
                                   "via this software."};
        break;
    default:
        break;
    }
    // Write results during a Get and results without a case both end here, so a newly added
    // LinkResult stays silent until it gets a case above.
    return std::nullopt;
}

std::string PermissionDeniedStatusText(const std::string &portName)
{
    return "Permission denied on " + portName + ": see Help > Installing";
}

std::string UsersBlankedText(const std::vector<std::pair<int, int>> &blanked)
{
    std::string text = "The same code is in more than one user location.\n\nThe QEL keeps a code in one "
                       "location only, so\n" +
                       std::string(blanked.size() == 1 ? "this location has" : "these locations have") +
                       " been left blank in the QEL:";
    constexpr std::size_t Listed = 10; // the dialog grows with its text
    // Twelve pairs give ten lines, and AndMore then receives 2 as the number left over; exactly
    // ten pairs add no closing line.
    for (std::size_t k = 0; k < blanked.size() && k < Listed; ++k)
        text += "\n" + UserSlotName(blanked[k].first) + " (same code as " + UserSlotName(blanked[k].second) + ")";
    if (blanked.size() > Listed)
        text += AndMore("\nand ", blanked.size() - Listed);
    return text;
}

std::string NamesClearedText(int cleared)
{
    // Just 1 takes the singular. A count of 0 would read "The codes of 0 users", so a caller that
    // wants silence then has to test the count first.
    return cleared == 1 ? std::string("The code of 1 user is not the one it had in the window; its name was cleared.")
                        : "The codes of " + std::to_string(cleared) +
                              " users are not the ones they had in the window; their names were cleared.";
}

} // namespace qel
