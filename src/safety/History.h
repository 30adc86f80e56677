#pragma once
// The history of exchanges that read or wrote a decoder: one CSV line (UTF-8) per Get, Send
// and Bulk Add, kept in the data folder beside the backups. It answers "what did we write to
// which decoder, and when"; it never holds a code. The window and qelctl append through the
// same functions, so both write the same lines.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/CheckedFile.h"
#include "model/UserTable.h"

namespace qel {

struct SendReport;
class DecoderModel;

inline constexpr const char *HistoryFileName = "history.csv";
// The whole file, header included, never holds more lines than this: the oldest go first.
inline constexpr std::size_t HistoryMaxLines = 10000;
inline constexpr std::string_view HistoryHeader =
    "Date,Time,Operation,Port,Decoder,Revision,Users,Settings,Result,Backup";

struct HistoryEntry {
    std::string Date;      // "2026-12-18"
    std::string Time;      // "08:15:30"
    std::string Operation; // "Get Settings & Users", "Send Users Only", "Bulk Add", ...
    std::string Port;
    std::string Decoder;   // "QEL2 Series 3"; empty when the decoder never answered
    std::string Revision;  // the revision caption ("'b'"), when it has one
    int Users = -1;        // users read or written; -1: none were
    int Settings = -1;     // settings written (a Send); -1: not a Send of settings
    std::string Result;    // "Success", "Cancelled", or the title of the message shown
    std::string Backup;    // the backup's file name (no folder), when one was taken

    bool operator==(const HistoryEntry &) const = default;
};

// The entry's date and time fields from a local time.
void StampHistoryEntry(HistoryEntry &entry, const std::tm &when);
std::tm LocalTimeNow();

// One CSV line without its line end; fields holding a comma, a quote or a line end are quoted.
std::string HistoryLine(const HistoryEntry &entry);
// The entries of a history file's bytes, oldest first; the header and lines that are not
// entries are skipped.
std::vector<HistoryEntry> ParseHistory(std::string_view bytes);

// Appends the entry to the file at path (created private, 0600), dropping the oldest entries
// so that the file keeps at most maxLines lines. The file is written whole through the checked
// writer. Empty on success, else why it could not be written.
std::string AppendHistory(const std::filesystem::path &path, const HistoryEntry &entry,
                          std::size_t maxLines = HistoryMaxLines,
                          const FileWriteOptions &options = {});

// What a Send's history line and its backup's record say about how it ended: "Success",
// "Cancelled", "Verify failed", "Failed at user 500", or "Failed" with the failure's title.
// declined: the check before writing (or the series-1 type question) was answered No.
std::string SendEndText(const SendReport &report, const std::string &failureTitle, bool declined);
// The history line's result: "Success", "Cancelled", or the title of the message shown.
std::string SendResultTitle(const SendReport &report, const std::string &failureTitle, bool declined);

// Users with a code among the active slots.
int CodesHeld(const UserTable &users);

// "Settings & Users", "Settings Only", "Users Only".
std::string PartsText(bool settings, bool users);
// "QEL2 Series 3" for type and series indexes.
std::string DecoderText(int decoderType, int decoderSeries);

// How an exchange ended, as both the window and qelctl know it once the port is closed.
struct ExchangeEnd {
    std::string Operation;        // "Get Settings & Users", "Send Users Only", "Restore Backup", ...
    std::string Port;
    const DecoderModel *Model = nullptr; // as identification left it
    int Result = 0;               // the LinkResult
    std::string FailureTitle;     // the title of the failure message shown, if any
    bool Declined = false;        // a question before writing (or reading) was answered No
    bool Settings = false;
    bool Users = false;
    const SendReport *Send = nullptr; // a Send's report; none for a Get
    int UsersRead = -1;           // a Get: users with a code it read
};

// The history line for an exchange that ended.
HistoryEntry ExchangeHistoryEntry(const ExchangeEnd &end, const std::tm &when);

// The one rule both the window and qelctl run when a Get, Send or Bulk Add ends: appends its
// history line to historyFile and, for a Send that took a backup, writes the record beside
// it. Empty on success, else what could not be written (the exchange itself stands).
std::string RecordExchangeEnd(const std::filesystem::path &historyFile, const ExchangeEnd &end);

} // namespace qel
