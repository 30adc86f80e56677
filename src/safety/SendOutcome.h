#pragma once
// What the window says after a Send that stopped once it had begun writing: what the decoder
// now holds, where its backup is, and what to do about it.
#include <QString>

#include "comm/GetSend.h"

namespace qel {

enum class AfterFailedSend { Close, Restore, Open };

// The failure's own message (title and text as the Send gave them), what was written, the
// backup's name, and the buttons Restore (sends the backup back), Open (loads it into the
// window) and Close, Close the default. Without a backup only OK.
AfterFailedSend ShowFailedSend(const QString &title, const QString &text, const SendReport &report);

// Whether a Send stopped after it began writing: the decoder then holds part of each side.
inline bool StoppedAfterWriting(const SendReport &r)
{
    return r.Wrote && r.Failure != SendReport::Stop::None;
}

// The code rule for the management code field, checked before a port is opened: a code the
// decoder cannot hold would only end in "Incorrect Management Code".
inline constexpr const char *ManagementCodeRuleTitle = "Management Code Error";
inline constexpr const char *ManagementCodeRuleText =
    "The management code must be empty or 3 to 9 of 0-9, * and #, not beginning with * or #\n"
    "(nine keys: at most 9#*461593).\n\nCorrect the management code and try again.";

} // namespace qel
