/*
 * Lists, resolves and deletes the backups in a folder, and writes and parses the small text record
 * beside each one. IsBackupFileName is the gate: names it rejects are neither listed nor deleted,
 * and the fixed offsets used here for date, time, type, series and serial hold only for names it
 * accepted. ListBackups takes the user count from the record when it can and otherwise reads the
 * backup itself. PruneBackups deletes through RemoveBackup, which finds its file through
 * ResolveBackupName, so a backup and its record go together.
 */
#include "safety/BackupList.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "files/CheckedFile.h"
#include "files/SettingsFile.h"
#include "safety/Backup.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// ok tells a file that could not be opened from an empty one, as both return an empty string.
// Binary mode keeps the bytes as stored on every platform.
std::string readAll(const fs::path &path, bool &ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int digit(char c) { return c - '0'; }

// The serial after the time ("_2"), 1 without one.
int serialOf(const std::string &name)
{
    constexpr std::size_t base = std::string_view("dddd-dd-dd_dd-dd-dd_QELd_seriesd").size();
    if (name.size() <= base + 4 || name[base] != '_')
        return 1;
    // For a name ending in "series3_12.qel" this cuts out "12". IsBackupFileName allowed only
    // digits here, at most six, so stoi cannot throw.
    return std::stoi(name.substr(base + 1, name.size() - 4 - base - 1));
}

std::string trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is dropped at the end only, so lines ending in CR LF parse like those
    // ending in LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::string BackupRecordName(const std::string &backupName)
{
    std::string stem = backupName;
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".qel") == 0)
        stem.resize(stem.size() - 4);
    return stem + std::string(BackupRecordExtension);
}

std::string BackupRecordText(const BackupRecord &r)
{
    // One value per line; line ends inside a value would start a line of their own.
    const auto clean = [](std::string v) {
        std::replace_if(v.begin(), v.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return v;
    };
    return std::string(BackupRecordHeader) + "\nSend = " + clean(r.Send) + "\nResult = " + clean(r.Result) +
           "\nUsers = " + std::to_string(r.Users) + "\nPort = " + clean(r.Port) + "\n";
}

// Fields without a usable line keep the value r came with, so pass a fresh record. Unknown keys
// are skipped, and a repeated key takes its last value.
bool ParseBackupRecord(std::string_view bytes, BackupRecord &r)
{
    if (bytes.substr(0, BackupRecordHeader.size()) != BackupRecordHeader)
        return false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        // The first equals sign splits the line, so a value may contain others. The header line
        // has none and is skipped below.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // Users is taken only as one to four digits, which keeps stoi from throwing; "-1", written
        // for an unknown count, is refused and leaves r.Users as it was.
        if (key == "Send")
            r.Send = value;
        else if (key == "Result")
            r.Result = value;
        else if (key == "Port")
            r.Port = value;
        else if (key == "Users" && !value.empty() && value.size() < 5 &&
                 std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            r.Users = std::stoi(value);
    }
    return true;
}

std::string WriteBackupRecord(const fs::path &backupPath, const BackupRecord &record)
{
    const std::string bytes = BackupRecordText(record);
    const fs::path path = backupPath.parent_path() / BackupRecordName(backupPath.filename().string());
    const FileWriteOutcome r =
        WriteFileChecked(path, [&](ByteSink &sink) { return sink.Write(bytes) == bytes.size(); });
    // An empty return means success, so a failure without a text of its own must be given one.
    if (!r.Ok())
        return r.Error.empty() ? std::string("the record could not be written") : r.Error;
    return {};
}

int CountUsersInSettingsFile(std::string_view bytes)
{
    // "User000 = 86840, 2, 0": a user line with something before its first comma.
    int users = 0;
    std::size_t pos = 0;
    // The match needs a line end before "User", and pos stays within the matched line, so the line
    // end that closes it can begin the next match.
    while ((pos = bytes.find("\nUser", pos)) != std::string_view::npos) {
        pos += 5;
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // For "000 = 86840, 2, 0" the equals sign is at 4 and the comma at 11, which cuts out "
        // 86840". Without a comma the count is huge and substr stops at the line's end.
        const std::string code = trim(line.substr(eq + 1, line.find(',', eq) - eq - 1));
        if (!code.empty())
            ++users;
    }
    return users;
}

std::vector<BackupListEntry> ListBackups(const fs::path &dir)
{
    std::vector<BackupListEntry> list;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsBackupFileName(name) || !it->is_regular_file(ec))
            continue;
        BackupListEntry e;
        e.Name = name;
        e.Date = name.substr(0, 10);
        e.Time = name.substr(11, 8);
        std::replace(e.Time.begin(), e.Time.end(), '-', ':');
        // Character 23 is the digit after QEL and 31 the one after series. The name check lets any
        // digit through, so QEL9 is clamped to type 1 and QEL0 to type 0.
        e.DecoderType = std::clamp(digit(name[23]) - 1, 0, 1);
        e.DecoderSeries = std::clamp(digit(name[31]) - 1, 0, 2);
        bool ok = false;
        const std::string record = readAll(dir / BackupRecordName(name), ok);
        e.Recorded = ok && ParseBackupRecord(record, e.Record);
        if (e.Recorded && e.Record.Users >= 0) {
            e.Users = e.Record.Users;
        } else {
            // Without a usable count in the record the backup itself is read; if it cannot be
            // opened or lacks the settings header, Users stays -1.
            const std::string bytes = readAll(it->path(), ok);
            if (ok && bytes.substr(0, SettingsFileHeader.size()) == SettingsFileHeader)
                e.Users = CountUsersInSettingsFile(bytes);
        }
        list.push_back(std::move(e));
    }
    std::sort(list.begin(), list.end(), [](const BackupListEntry &a, const BackupListEntry &b) {
        // The first 19 characters are the zero-padded date and time, so text order is time order.
        // Serials are compared as numbers, since as text "_10" would sort below "_9".
        const std::string_view ta = std::string_view(a.Name).substr(0, 19);
        const std::string_view tb = std::string_view(b.Name).substr(0, 19);
        if (ta != tb)
            return ta > tb;
        return serialOf(a.Name) > serialOf(b.Name);
    });
    return list;
}

fs::path ResolveBackupName(const fs::path &dir, const std::string &given)
{
    std::string name = given;
    if (!IsBackupFileName(name))
        name += ".qel";
    // The shape allows only digits, '-', '_' and letters of a fixed pattern: no separator, no
    // "..", so the name cannot leave the folder.
    if (!IsBackupFileName(name))
        return {};
    const fs::path path = dir / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link bearing a backup's name is refused as well.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return {};
    return path;
}

std::string RemoveBackup(const fs::path &dir, const std::string &name)
{
    const fs::path path = ResolveBackupName(dir, name);
    if (path.empty())
        return "no backup named " + name;
    std::error_code ec;
    if (!fs::remove(path, ec))
        return ec ? ec.message() : std::string("not removed");
    // The record goes only after the backup is gone, and the result is ignored because a backup
    // need not have one.
    fs::remove(dir / BackupRecordName(path.filename().string()), ec);
    return {};
}

std::vector<std::string> PruneBackups(const fs::path &dir, int keep)
{
    std::vector<BackupEntry> backups;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsBackupFileName(name) || !fs::is_regular_file(fs::symlink_status(it->path(), ec)))
            continue;
        const auto t = fs::last_write_time(it->path(), ec);
        backups.push_back({name, ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count())});
    }
    // The names were collected first, so nothing is deleted while the folder is being walked. No
    // current is passed, so keep counts every backup: 5 backups with keep 3 lose 2. One that
    // cannot be removed is left out of the result.
    std::vector<std::string> removed;
    for (const std::string &old : BackupsToRemove(std::move(backups), {}, keep))
        if (RemoveBackup(dir, old).empty())
            removed.push_back(old);
    return removed;
}

std::string BackupSendText(const BackupListEntry &e)
{
    return e.Recorded && !e.Record.Send.empty() ? e.Record.Send : std::string("not recorded");
}

std::string BackupResultText(const BackupListEntry &e)
{
    return e.Recorded && !e.Record.Result.empty() ? e.Record.Result : std::string("not recorded");
}

} // namespace qel
