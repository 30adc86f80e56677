/*
 * Keeps the exchange history as a CSV file and words how an exchange ended. RecordExchangeEnd
 * brings it together: for a Send that took a backup it writes the backup's record, then
 * ExchangeHistoryEntry turns the ExchangeEnd into an entry and AppendHistory adds it under a lock,
 * rewriting the whole file. HistoryLine and ParseHistory mirror each other, so their column order
 * must stay that of HistoryHeader. A number of -1 means "none" in memory and is an empty field in
 * the file.
 */
#include "safety/History.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "comm/GetSend.h"
#include "comm/TransferTexts.h"
#include "files/SettingsFile.h"
#include "safety/BackupList.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qel {

namespace {

// Appending reads the whole file and writes it back; two programs doing that at once (the
// window and qelctl, or two qelctl runs) would each drop the other's line. A lock file beside
// the history makes them take turns. Without it (a read-only folder, say) the append still runs.
class HistoryLock {
public:
    explicit HistoryLock(const std::filesystem::path &history)
    {
        // The lock file stays on disk after use: deleting it could let a program waiting on the
        // old file and one creating a new file both believe they hold the lock.
        const std::filesystem::path lock = history.string() + ".lock";
#ifdef _WIN32
        handle_ = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            OVERLAPPED at{};
            if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
                CloseHandle(handle_);
                handle_ = INVALID_HANDLE_VALUE;
            }
        }
#else
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it
        // the lock; O_NOFOLLOW makes the open fail if the name is a symbolic link.
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            // flock waits for the holder; a signal can end the wait early with EINTR, so it is
            // asked again.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
#endif
    }
    ~HistoryLock()
    {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            OVERLAPPED at{};
            UnlockFileEx(handle_, 0, 1, 0, &at);
            CloseHandle(handle_);
        }
#else
        if (fd_ >= 0)
            ::close(fd_); // closing releases the lock
#endif
    }
    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

std::string number(int n) { return n < 0 ? std::string() : std::to_string(n); }

int toNumber(const std::string &text)
{
    // Nine digits at most, so the largest value, 999999999, fits an int and the sum below cannot
    // overflow. Text that is not plain digits reads as -1, the same as an empty field.
    if (text.empty() || text.size() > 9)
        return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Splits one CSV record starting at pos; pos moves past its line end. Quoted fields may hold
// line ends.
std::vector<std::string> record(std::string_view bytes, std::size_t &pos)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    while (pos < bytes.size()) {
        const char c = bytes[pos++];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" gives a"b. A single one ends
            // the quoted part.
            if (c == '"' && pos < bytes.size() && bytes[pos] == '"') {
                fields.back() += '"';
                ++pos;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

// Where each record of the file begins (quoted line ends do not begin one).
std::vector<std::size_t> recordStarts(std::string_view bytes)
{
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < bytes.size();) {
        starts.push_back(pos);
        record(bytes, pos);
    }
    return starts;
}

} // namespace

std::tm LocalTimeNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    tm = *std::localtime(&t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

void StampHistoryEntry(HistoryEntry &entry, const std::tm &when)
{
    char date[32], time[32];
    // tm_year counts from 1900 and tm_mon from 0: 126, 11 and 15 give "2026-12-15".
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", when.tm_hour, when.tm_min, when.tm_sec);
    entry.Date = date;
    entry.Time = time;
}

std::string HistoryLine(const HistoryEntry &e)
{
    return CsvField(e.Date) + ',' + CsvField(e.Time) + ',' + CsvField(e.Operation) + ',' + CsvField(e.Port) + ',' +
           CsvField(e.Decoder) + ',' + CsvField(e.Revision) + ',' + number(e.Users) + ',' + number(e.Settings) + ',' +
           CsvField(e.Result) + ',' + CsvField(e.Backup);
}

std::vector<HistoryEntry> ParseHistory(std::string_view bytes)
{
    std::vector<HistoryEntry> entries;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::vector<std::string> f = record(bytes, pos);
        // A record cut short does not have ten fields and is passed over; the header does have
        // ten, so it is known by two of its names.
        if (f.size() != 10 || (f[0] == "Date" && f[2] == "Operation"))
            continue;
        HistoryEntry e;
        e.Date = f[0];
        e.Time = f[1];
        e.Operation = f[2];
        e.Port = f[3];
        e.Decoder = f[4];
        e.Revision = f[5];
        e.Users = toNumber(f[6]);
        e.Settings = toNumber(f[7]);
        e.Result = f[8];
        e.Backup = f[9];
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string AppendHistory(const std::filesystem::path &path, const HistoryEntry &entry, std::size_t maxLines,
                          const FileWriteOptions &options)
{
    // The folder comes first, since the lock file is made in it.
    if (const std::string why = MakePrivateFolders(path.parent_path()); !why.empty())
        return why;
    // Held to the end of the function: the read, the trimming and the write must be one turn, or a
    // line added in between would be lost.
    const HistoryLock lock(path);
    std::string old;
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
            old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keep the newest entries that leave room for the header and the new line.
    std::vector<std::size_t> starts = recordStarts(old);
    std::size_t first = 0;
    if (!starts.empty() && old.compare(0, HistoryHeader.size(), HistoryHeader) == 0)
        first = 1;
    // With maxLines 10000 there is room for 9998 old entries. A header and 9999 entries are one
    // too many, so first goes from 1 to 2 and the oldest entry is dropped. Below 2 the room is 0,
    // and the header and the new line are still written.
    const std::size_t room = maxLines >= 2 ? maxLines - 2 : 0;
    const std::size_t held = starts.size() - first;
    if (held > room)
        first += held - room;
    std::string kept = first < starts.size() ? old.substr(starts[first]) : std::string();
    // A last line without its line end would otherwise run into the new one.
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';
    const std::string bytes = std::string(HistoryHeader) + '\n' + kept + HistoryLine(entry) + '\n';
    const FileWriteOutcome written =
        WriteFileChecked(path, [&](ByteSink &sink) { return sink.Write(bytes) == bytes.size(); }, options);
    if (!written.Ok())
        return written.Error.empty() ? std::string("the file could not be written") : written.Error;
#ifndef _WIN32
    // A file made by hand (or copied in) keeps its mode when replaced: make it private again.
    if (const int mode = FileMode(path); mode >= 0 && (mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
#endif
    return {};
}

// The order of the tests decides the wording: success needs both a good link result and no stop,
// then a title already shown wins over one worked out here, and "Failed" is the last resort.
std::string SendResultTitle(const SendReport &r, const std::string &failureTitle, bool declined)
{
    if (r.Result == LinkOk && r.Failure == SendReport::Stop::None)
        return "Success";
    if (!failureTitle.empty())
        return failureTitle;
    // The title of the message the Send showed, for a caller that did not keep it.
    if (r.Failure == SendReport::Stop::BackupNotSaved)
        return BackupErrorTitle;
    if (r.Failure == SendReport::Stop::VerifyFailed)
        return r.Verify.CodeNotChanged ? CodeNotChangedTitle : VerifyErrorTitle;
    if (const auto m = FailureMessage(Exchange::Send, r.Result, {}))
        return m->Title;
    if (r.Failure == SendReport::Stop::Interrupted)
        return "Send Stopped";
    if (declined || r.Result == LinkCancelled)
        return "Cancelled";
    return "Failed";
}

// Differs from SendResultTitle in two ways: an interrupted Send counts as cancelled whatever title
// was shown, and a known user number comes before the title, as in "Failed at user 500".
std::string SendEndText(const SendReport &r, const std::string &failureTitle, bool declined)
{
    using Stop = SendReport::Stop;
    if (r.Result == LinkOk && r.Failure == Stop::None)
        return "Success";
    if (r.Failure == Stop::VerifyFailed)
        return "Verify failed";
    if (r.Failure == Stop::Interrupted || declined || r.Result == LinkCancelled)
        return "Cancelled";
    if (r.FailedUser >= 0)
        return "Failed at user " + std::to_string(r.FailedUser);
    const std::string title = SendResultTitle(r, failureTitle, declined);
    // Keeps a bare "Failed" from becoming "Failed: Failed".
    return title == "Failed" ? title : "Failed: " + title;
}

int CodesHeld(const UserTable &users)
{
    int n = 0;
    // The smaller of the two limits keeps the index below MaxUsers even if the active count is
    // larger.
    for (int i = 0; i < std::min(users.ActiveUserCount, MaxUsers); ++i)
        n += users[i].code.empty() ? 0 : 1;
    return n;
}

std::string PartsText(bool settings, bool users)
{
    return settings && users ? "Settings & Users" : settings ? "Settings Only" : "Users Only";
}

std::string DecoderText(int decoderType, int decoderSeries)
{
    // The indexes start at 0: type 1 and series 2 give "QEL2 Series 3".
    return "QEL" + std::to_string(decoderType + 1) + " Series " + std::to_string(decoderSeries + 1);
}

namespace {

// Whether the decoder answered identification: only then are its type and series known.
bool identified(const ExchangeEnd &end)
{
    // A backup taken or a write made proves there was an answer, even when the link failed later
    // and the result says no response.
    if (end.Send && (end.Send->BackupTaken || end.Send->Wrote))
        return true;
    return end.Result != LinkPortNotOpened && end.Result != LinkNoResponse && end.Result != LinkRefused;
}

} // namespace

HistoryEntry ExchangeHistoryEntry(const ExchangeEnd &end, const std::tm &when)
{
    HistoryEntry e;
    StampHistoryEntry(e, when);
    e.Operation = end.Operation;
    e.Port = end.Port;
    if (end.Model && identified(end)) {
        e.Decoder = DecoderText(end.Model->Settings.DecoderType, end.Model->Settings.DecoderSeries);
        e.Revision = end.Model->Revision;
    }
    if (end.Send) {
        e.Result = SendResultTitle(*end.Send, end.FailureTitle, end.Declined);
        // The counts stay -1, an empty field, unless something was written and that part belonged
        // to the Send.
        if (end.Users && end.Send->Wrote)
            e.Users = end.Send->UsersWritten;
        if (end.Settings && end.Send->Wrote)
            e.Settings = end.Send->SettingsWritten;
        if (end.Send->BackupTaken)
            e.Backup = std::filesystem::path(end.Send->BackupName).filename().string();
    } else {
        e.Users = end.UsersRead;
        if (end.Result == LinkOk && !end.Declined)
            e.Result = "Success";
        else if (!end.FailureTitle.empty())
            e.Result = end.FailureTitle;
        else if (const auto m = FailureMessage(Exchange::Get, static_cast<LinkResult>(end.Result), {}))
            e.Result = m->Title;
        else
            e.Result = end.Result == LinkCancelled || end.Declined ? "Cancelled" : "Failed";
    }
    return e;
}

std::string RecordExchangeEnd(const std::filesystem::path &historyFile, const ExchangeEnd &end)
{
    std::string problem;
    if (end.Send && end.Send->BackupTaken) {
        BackupRecord record;
        record.Send = PartsText(end.Settings, end.Users);
        record.Result = SendEndText(*end.Send, end.FailureTitle, end.Declined);
        record.Port = end.Port;
        {
            // The backup is read back to count its users; if it cannot be opened, record.Users
            // keeps its initial value.
            std::ifstream in(end.Send->BackupName, std::ios::binary);
            if (in)
                record.Users = CountUsersInSettingsFile(
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        problem = WriteBackupRecord(end.Send->BackupName, record);
    }
    // A record that could not be written does not hold back the history line; if both fail, the
    // two reasons are joined with "; ".
    if (const std::string why = AppendHistory(historyFile, ExchangeHistoryEntry(end, LocalTimeNow())); !why.empty())
        problem = problem.empty() ? why : problem + "; " + why;
    return problem;
}

} // namespace qel
