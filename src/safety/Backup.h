#pragma once
// The backup a Send takes before it writes: the decoder's whole memory as a settings file,
// byte for byte what saving after a Get into a fresh window would write. Where the file goes
// is the caller's business (BackupStore); naming and pruning rules live here.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "comm/MemoryRead.h"

namespace qel {

inline constexpr int BackupsKept = 200;

// Keeps one backup; false when it cannot. name receives where it went (or was meant to go).
class BackupStore {
public:
    virtual ~BackupStore() = default;
    virtual bool Save(const std::string &bytes, int decoderType, int decoderSeries,
                      std::string &name) = 0;
    // Why the last Save failed, in the system's words; empty when it did not say.
    virtual std::string Problem() const { return {}; }
};

// The settings file for a memory read, decoded for the type and series identification found
// (series 1: the type the window had). image holds the code blocks the read brought.
std::string BackupSettingsFile(int decoderType, int decoderSeries, const DecoderMemory &memory,
                               const CodeImage &image);

// "2026-12-15_08-15-30_QEL2_series3.qel": names sort by time; serial > 1 adds "_2" and so on
// for a second backup within the same second.
std::string BackupFileName(const std::tm &when, int decoderType, int decoderSeries, int serial = 1);
bool IsBackupFileName(std::string_view name);
// A backup in the folder and when it was written (any clock that orders writes).
struct BackupEntry {
    std::string Name;
    std::int64_t WrittenAt = 0;
};
// The backups to delete so that only the newest `keep` remain, by when they were written (a
// name says when the clock said it was, which a clock set wrong once makes useless). current,
// the backup just taken, is never among them and counts as one of those kept; names that are
// not backups are never among them.
std::vector<std::string> BackupsToRemove(std::vector<BackupEntry> backups, const std::string &current,
                                         int keep = BackupsKept);

inline constexpr const char *BackupErrorTitle = "Backup Error";
// Shown when the backup cannot be saved; nothing has been written to the decoder then. why,
// when known, says what went wrong.
std::string BackupNotSavedText(const std::string &where, const std::string &why = {});

} // namespace qel
