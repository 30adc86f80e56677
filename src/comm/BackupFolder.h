#pragma once
// Where backups before a Send are kept: the program's data folder, "backups" in it. The
// window and qelctl share one folder.
#include <QString>
#include <ctime>
#include <functional>

#include "comm/Backup.h"

namespace qel {

class BackupFolder : public BackupStore {
public:
    explicit BackupFolder(QString dir = DefaultDir());

    // AppDataLocation of the window program + "/backups".
    static QString DefaultDir();
    QString Dir() const { return dir_; }

    // Writes the file whole or not at all, then removes all but the newest BackupsKept.
    // name: the file's full path (or the folder when it could not be made).
    bool Save(const std::string &bytes, int decoderType, int decoderSeries, std::string &name) override;

    // The local time a backup is named by; tests set their own.
    std::function<std::tm()> Now;

private:
    QString dir_;
};

// The Send preferences kept with the print preferences; both on unless turned off.
struct SafeSendPreferences {
    bool BackupBeforeSend = true;
    bool VerifyAfterSend = true;
};
SafeSendPreferences ReadSafeSendPreferences();
void WriteSafeSendPreferences(const SafeSendPreferences &prefs);

} // namespace qel
