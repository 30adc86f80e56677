/*
 * Writes each backup as a new file in one folder and then thins out the older ones, and keeps the
 * two Send switches in the preferences store. Save asks Now for the time, builds a free name from
 * it and the decoder's type and series, and removes old files only after the new one is committed.
 */
#include "comm/BackupFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <vector>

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
    // AppDataLocation depends on the application name, so the window's name is set just for this
    // query and the caller's own name is put back afterwards. Without the switch qelctl would get
    // a different folder.
    QCoreApplication::setApplicationName(QLatin1String(WindowProgramName));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(own);
    return data + QStringLiteral("/backups");
}

bool BackupFolder::Save(const std::string &bytes, int decoderType, int decoderSeries,
                        std::string &name)
{
    name = QDir::toNativeSeparators(dir_).toStdString();
    if (dir_.isEmpty() || !QDir().mkpath(dir_))
        return false;
    const QDir dir(dir_);
    const std::tm when = Now();
    QString path;
    // The serial separates backups whose names would otherwise be equal: with serials 1 and 2
    // already on disk the loop stops at 3, and no existing backup is overwritten.
    for (int serial = 1;; ++serial) {
        path = dir.filePath(QString::fromStdString(BackupFileName(when, decoderType, decoderSeries, serial)));
        if (!QFileInfo::exists(path))
            break;
    }
    name = QDir::toNativeSeparators(path).toStdString();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        return false;

    // A failed write has returned by now, so it costs no older backup. The result of each removal
    // is ignored: an old file that can't be deleted doesn't make the save fail.
    std::vector<std::string> names;
    for (const QString &n : dir.entryList({QStringLiteral("*.qel")}, QDir::Files))
        names.push_back(n.toStdString());
    for (const std::string &old : BackupsToRemove(std::move(names)))
        QFile::remove(dir.filePath(QString::fromStdString(old)));
    return true;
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
