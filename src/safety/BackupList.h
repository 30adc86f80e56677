#pragma once
// The backups in the backups folder as Tools > Backups… and `qelctl backups` list them, and
// the small record each Send leaves beside its backup: which Send it preceded and how that
// Send ended. The backup itself stays byte for byte the decoder's memory as a settings file,
// so the record is a file of its own ("<backup name without .qel>.send"); a backup without
// one (taken by an earlier version, or by a Send that never ended) still lists, its Send
// shown as not recorded.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

inline constexpr std::string_view BackupRecordExtension = ".send";
inline constexpr std::string_view BackupRecordHeader = "[QEL BACKUP RECORD]";

// What the record beside a backup holds; no code.
struct BackupRecord {
    std::string Send;   // "Settings & Users", "Settings Only", "Users Only"
    std::string Result; // "Success", "Failed at user 500", "Verify failed", "Cancelled", ...
    int Users = -1;     // users with a code in the backup
    std::string Port;
};

struct BackupListEntry {
    std::string Name;     // file name in the folder
    std::string Date;     // "2026-12-15"
    std::string Time;     // "08:15:30"
    int DecoderType = 0;  // 0 QEL1, 1 QEL2
    int DecoderSeries = 0;
    int Users = -1;       // -1: unknown (the file could not be read)
    bool Recorded = false; // a record was found: Send and Result are known
    BackupRecord Record;
};

// The record file's name for a backup's name ("…_series3.qel" -> "…_series3.send").
std::string BackupRecordName(const std::string &backupName);
std::string BackupRecordText(const BackupRecord &record);
bool ParseBackupRecord(std::string_view bytes, BackupRecord &record);
// Writes the record beside the backup at backupPath (private, checked). Empty on success.
std::string WriteBackupRecord(const std::filesystem::path &backupPath, const BackupRecord &record);

// Users with a code in a settings file's bytes, counted from the user lines alone.
int CountUsersInSettingsFile(std::string_view bytes);

// Every backup in dir, newest first (by the time in the name, then the serial). A backup with
// a record is listed from the record alone; one without is read to count its users.
std::vector<BackupListEntry> ListBackups(const std::filesystem::path &dir);

// name as given on a command line or picked in a dialog: a backup's file name (with or without
// ".qel") in dir and nothing else. Empty when it names no backup there.
std::filesystem::path ResolveBackupName(const std::filesystem::path &dir, const std::string &name);

// Removes the backup and its record; empty on success, else why.
std::string RemoveBackup(const std::filesystem::path &dir, const std::string &name);
// Removes all but the newest `keep` backups (by the list's order) and their records; returns
// the names removed.
std::vector<std::string> PruneBackups(const std::filesystem::path &dir, int keep);

// "Settings & Users" etc. for the list; "not recorded" for a backup without a record.
std::string BackupSendText(const BackupListEntry &entry);
std::string BackupResultText(const BackupListEntry &entry);

} // namespace qel
