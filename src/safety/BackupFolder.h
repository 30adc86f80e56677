#pragma once
// Where backups before a Send are kept: the program's data folder, "backups" in it. The
// window and qelctl share one folder.
#include <QString>
#include <ctime>
#include <functional>

#include "safety/Backup.h"
#include "files/CheckedFile.h"

namespace qel {

class BackupFolder : public BackupStore {
public:
    explicit BackupFolder(QString dir = DefaultDir());

    // AppDataLocation of the window program + "/backups".
    static QString DefaultDir();
    QString Dir() const { return dir_; }
    // The history of Gets and Sends, beside the backups folder in the same data folder.
    static QString HistoryFile();

    // Creates a new private file under a name no other backup has, writes it whole (every
    // write checked, then synced), reads it back and compares it with bytes; only then
    // removes all but the newest BackupsKept. The folder and the folders made above it are
    // the owner's only. name: the file's full path (or the folder when it could not be made).
    bool Save(const std::string &bytes, int decoderType, int decoderSeries, std::string &name) override;
    std::string Problem() const override { return problem_; }

    // Removes all but the newest BackupsKept backups, by when they were written; current
    // (a file name in the folder) is kept whatever its time. Other files are left alone.
    void Prune(const std::string &current) const;

    // The local time a backup is named by; tests set their own.
    std::function<std::tm()> Now;
    // How the backup is written; tests make it fail part-way as a full disk would.
    FileWriteOptions WriteOptions;

private:
    QString dir_;
    std::string problem_;
};

// The Send preferences kept with the print preferences; both on unless turned off.
struct SafeSendPreferences {
    bool BackupBeforeSend = true;
    bool VerifyAfterSend = true;
};
SafeSendPreferences ReadSafeSendPreferences();
void WriteSafeSendPreferences(const SafeSendPreferences &prefs);

} // namespace qel
