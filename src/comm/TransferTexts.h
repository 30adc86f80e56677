#pragma once
// The texts Get and Send show, kept in one place.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comm/Frames.h"

namespace qel {

enum class Exchange { Get, Send };

struct TransferMessage {
    std::string Title;
    std::string Text;
};

// The failure message for a result, or none (success, cancel and unknown results show nothing;
// Get shows nothing for the results only Send raises). Result 7 names the port.
std::optional<TransferMessage> FailureMessage(Exchange exchange, LinkResult result,
                                              const std::string &portName);

inline constexpr const char *ErrorSendingSettingsTitle = "Error Sending Settings";
inline constexpr const char *Series1QuestionText =
    "The QEL is a Series 1 and the settings cannot be programmed via this software.\r\n\n"
    "Would you like to program just the codes?";
inline constexpr const char *ProgramModeQuestionText =
    "Could not program new setting.\r\n\nPut QEL into program mode via button and press Retry.";

// After a Send in which the decoder kept a code that stands in two slots in one of them only:
// each entry is {the slot left empty, the slot that holds the code}. Shown under the title the
// grid's duplicate messages use (CodeErrorTitle).
std::string UsersBlankedText(const std::vector<std::pair<int, int>> &blanked);

// Status-bar panel 0 after a port could not be opened because this user may not use it
// (Linux: the udev rule is missing and the user is not in the dialout group).
std::string PermissionDeniedStatusText(const std::string &portName);

// After a Get: "The codes of 3 users changed in the decoder; their names were cleared."
std::string NamesClearedText(int cleared);

inline constexpr const char *GetStatusText = "Getting Settings and User Codes from QEL";
inline constexpr const char *GetSettingsStatusText = "Getting Settings from QEL";
inline constexpr const char *GetUsersStatusText = "Getting User Codes from QEL";
inline constexpr const char *SendStatusText = "Sending Settings and User Codes to QEL";
inline constexpr const char *SendSettingsStatusText = "Sending Settings to QEL";
inline constexpr const char *SendUsersStatusText = "Sending User Codes to QEL";

} // namespace qel
