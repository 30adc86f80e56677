#pragma once
// Get and Send: whole exchanges with the decoder, from opening the port to the message.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "safety/Backup.h"
#include "comm/Identify.h"
#include "comm/MemoryRead.h"
#include "comm/TransferTexts.h"
#include "safety/Verify.h"

namespace qel {

// Questions and failure messages reach the user through this; the window answers with its
// message dialog, the command line on the terminal or by its options.
class Prompter {
public:
    virtual ~Prompter() = default;
    // buttons: captions one per line ("Yes\r\nNo"); icon 0 none, 1 question, 2 warning,
    // 3 error. Returns the 1-based number of the chosen button.
    virtual int Ask(const std::string &title, const std::string &text, const std::string &buttons,
                    int icon, int defaultButton) = 0;
};

// Window hooks Get needs beyond the model: the settings to be written into the controls
// before the type rule runs on them.
class GetModel : public DecoderModel {
public:
    // Called after a Get decoded settings into Settings, before TypeSeriesChanged.
    virtual void SettingsDecoded() {}

    // The decoder holds no names: a Get with users keeps the name of each slot whose code
    // it left as it was, and empties the others. How many names it emptied.
    int NamesCleared = 0;
};

// Opens the link, identifies the decoder, reads settings and/or users into the model and
// closes the link. On failure the model keeps its settings and users (identification may
// have changed type, series and revision) and the failure message is shown before the link
// closes. Users above the 400 a series-3 decoder in series-2 compatibility sends are cleared.
// beforeRead (the command line's) sees the identified decoder before its memory is read;
// false stops the Get there with LinkCancelled and no message.
LinkResult GetFromDecoder(Link &link, Progress &progress, Prompter &prompter, GetModel &model,
                          bool settings, bool users,
                          const std::function<bool(const DecoderModel &)> &beforeRead = {});

// What the command line asks of a Send beyond what the window does.
struct SendOptions {
    // An empty management code in the model keeps the code the decoder holds instead of
    // erasing it (a file saved without a code must not open the decoder to every code).
    bool KeepCodeWhenEmpty = false;
    // Sees the identified decoder before the backup read and anything written; it may set
    // the type of a series 1 (which does not report it). False stops the Send there with
    // LinkCancelled and no message.
    std::function<bool(const DecoderModel &)> BeforeWrite;
    // Set by the Send: the decoder was given a different management code.
    bool CodeChanged = false;
};

// Opens the link, identifies the decoder, reads its settings, updates the management code,
// writes what changed of the settings and rewrites the users; closes the link, then shows
// the failure message.
LinkResult SendToDecoder(Link &link, Progress &progress, Prompter &prompter, DecoderModel &model,
                         bool settings, bool users, SendOptions *options = nullptr);

// What a Get does with a memory read that succeeded: settings (when wanted) and the
// management code into the model, users (when wanted) into its table.
void ApplyGet(GetModel &model, const DecoderMemory &memory, const CodeImage &image, bool settings,
              bool users);

// What makes a Send safe to cut short: a backup of the whole decoder taken before the first
// write, a read-back check after the last, and a stop between frames.
struct SendSafety {
    BackupStore *Backup = nullptr;        // none: no backup
    bool Verify = false;
    std::function<bool()> StopRequested;  // polled before each frame; true stops the Send
};

struct SendReport {
    enum class Stop {
        None,
        LinkFailed,     // Result says how; includes a backup or verify read that failed
        BackupNotSaved, // nothing was written
        Interrupted,    // StopRequested: Result is LinkCancelled
        VerifyFailed,   // Verify says how many differ
    };
    LinkResult Result = LinkOk;
    Stop Failure = Stop::None;
    bool BackupTaken = false;
    std::string BackupName;     // where the store put it (or meant to)
    std::string BackupProblem;  // why it could not, when the store said
    bool Verified = false;      // the read-back ran and was compared
    VerifyReport Verify;
    bool Wrote = false;         // any frame that changes the decoder went out
    bool UsersCleared = false;
    int SettingsWritten = 0;    // locations the decoder confirmed (the management code too)
    int UsersWritten = 0;       // slots the decoder confirmed
    int UsersToWrite = 0;       // slots the Send meant to write
    int FailedUser = -1;        // the slot whose write went unconfirmed when the Send failed
    // A code that stands in two slots: the decoder keeps it once, so when it named an earlier
    // slot of this Send as holding the code, that slot was emptied in the decoder. Each entry
    // is {the slot left empty, the slot that holds the code}.
    std::vector<std::pair<int, int>> UsersBlanked;
};

// What a Send that stopped after it began writing left in the decoder: "The decoder's users
// were cleared and 313 of 798 written again; 5 settings were written."
std::string SendDoneText(const SendReport &report);

// SendToDecoder with a backup before it, a check after it, and a way to stop it between
// frames. A backup that cannot be read or saved ends the Send before anything is written.
// Messages go through the prompter as for SendToDecoder, and for the backup and the check.
SendReport SendToDecoderSafely(Link &link, Progress &progress, Prompter &prompter,
                               DecoderModel &model, bool settings, bool users,
                               const SendSafety &safety, SendOptions *options = nullptr);

// Range of the window's time fields; what a decoder sends is shown within it.
int ClampELCTime(int seconds);
int ClampDOTLTime(int seconds);
int ClampTwoCodesTime(int seconds);

} // namespace qel
