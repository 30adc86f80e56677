#include "safety/BackupFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/CheckedFile.h"
#include "files/SettingsFile.h"
#include "safety/BackupList.h"
#include "safety/History.h"
#include "print/PrintPreferences.h"

namespace qel {

namespace {
// The window's application name: qelctl keeps its backups in the window's folder.
const char *const WindowProgramName = "RUXs4 QEL Programmer";

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    tm = *std::localtime(&t); // the Windows C library keeps this per thread
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}
} // namespace

BackupFolder::BackupFolder(QString dir) : Now(localNow), dir_(std::move(dir)) {}

QString BackupFolder::DefaultDir()
{
    const QString own = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QLatin1String(WindowProgramName));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(own);
    return data + QStringLiteral("/backups");
}

QString BackupFolder::HistoryFile()
{
    return QFileInfo(DefaultDir()).absolutePath() + QLatin1Char('/') + QLatin1String(HistoryFileName);
}

bool BackupFolder::Save(const std::string &bytes, int decoderType, int decoderSeries,
                        std::string &name)
{
    namespace fs = std::filesystem;
    problem_.clear();
    name = QDir::toNativeSeparators(dir_).toStdString();
    if (dir_.isEmpty()) {
        problem_ = "no folder for backups";
        return false;
    }
    const fs::path dir = QFileInfo(dir_).filesystemFilePath();
    if (const std::string why = MakePrivateFolders(dir); !why.empty()) {
        problem_ = why;
        return false;
    }
#ifndef _WIN32
    // A folder made by an earlier version, or by hand, is made private too: its files hold
    // the management code and every user code.
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(dir.c_str(), 0700);
#endif

    // The name is taken by creating the file: two Sends in the same second (two windows, two
    // qelctl) each get a file of their own, and neither replaces the other's.
    const std::tm when = Now();
    fs::path path;
    FileWriteOutcome written;
    const FileContent content = [&](ByteSink &sink) { return sink.Write(bytes) == bytes.size(); };
    for (int serial = 1; serial < 100000; ++serial) {
        path = dir / BackupFileName(when, decoderType, decoderSeries, serial);
        written = CreateFileChecked(path, content, WriteOptions);
        if (!written.Exists)
            break;
    }
    name = QDir::toNativeSeparators(QString::fromStdU16String(path.u16string())).toStdString();
    if (!written.Ok()) {
        problem_ = written.Error;
        return false;
    }
    // Read back and compared with what the decoder held: a backup that cannot be restored
    // must stop the Send now, not be found out after the decoder was changed.
    const SettingsFileBytes back = ReadSettingsFileBytes(path);
    if (!back.Ok || back.Bytes != bytes) {
        problem_ = back.Ok ? "the file read back differs from the decoder's memory" : back.Error;
        std::error_code ec;
        fs::remove(path, ec);
        return false;
    }
    Prune(path.filename().string());
    return true;
}

void BackupFolder::Prune(const std::string &current) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<BackupEntry> backups;
    for (fs::directory_iterator it(QFileInfo(dir_).filesystemFilePath(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!fs::is_regular_file(fs::symlink_status(p, ec)))
            continue;
        const std::string n = p.filename().string();
        if (!IsBackupFileName(n))
            continue;
        const auto t = fs::last_write_time(p, ec);
        backups.push_back({n, ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count())});
#ifndef _WIN32
        // Backups an earlier version left readable by others are made private.
        if (const int mode = FileMode(p); mode >= 0 && (mode & 077) != 0)
            ::chmod(p.c_str(), 0600);
#endif
    }
    for (const std::string &old : BackupsToRemove(std::move(backups), current)) {
        fs::remove(QFileInfo(dir_).filesystemFilePath() / old, ec);
        fs::remove(QFileInfo(dir_).filesystemFilePath() / BackupRecordName(old), ec);
    }
}

SafeSendPreferences ReadSafeSendPreferences()
{
    SafeSendPreferences p;
    const auto store = OpenPreferencesStore();
    p.BackupBeforeSend = store->value(QStringLiteral("BackupBeforeSend"), 1).toInt() != 0;
    p.VerifyAfterSend = store->value(QStringLiteral("VerifyAfterSend"), 1).toInt() != 0;
    return p;
}

void WriteSafeSendPreferences(const SafeSendPreferences &p)
{
    const auto store = OpenPreferencesStore();
    store->setValue(QStringLiteral("BackupBeforeSend"), p.BackupBeforeSend ? 1 : 0);
    store->setValue(QStringLiteral("VerifyAfterSend"), p.VerifyAfterSend ? 1 : 0);
    store->sync();
}

} // namespace qel
