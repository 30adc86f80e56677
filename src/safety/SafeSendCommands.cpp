#include "safety/SafeSendCommands.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "safety/CompareDialog.h"
#include "comm/TransferCommands.h"
#include "print/Report.h"

namespace qel {

namespace {
QAction *item(MainWindow &main, const char *name, const QString &caption, const QString &hint)
{
    auto *a = new QAction(caption, &main);
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(hint);
    main.ToolsMenu->addAction(a);
    return a;
}
} // namespace

SafeSendCommands::SafeSendCommands(MainWindow &main, TransferCommands &transfer)
    : QObject(&main), OpenUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      main_(main), transfer_(transfer)
{
    CompareMenuItem = item(main, "CompareMenuItem", QStringLiteral("&Compare with Decoder\u2026"),
                           QStringLiteral("Shows every difference between this window and the decoder"));
    OpenBackupsFolderMenuItem =
        item(main, "OpenBackupsFolderMenuItem", QStringLiteral("Open &Backups Folder"),
             QStringLiteral("Opens the folder of the backups taken before each Send"));
    main.ToolsMenu->addSeparator()->setObjectName(QStringLiteral("SafeSendSeparator"));
    BackupBeforeSendMenuItem =
        item(main, "BackupBeforeSendMenuItem", QStringLiteral("Backup Before &Send"),
             QStringLiteral("Saves the decoder's settings and users as a backup before each Send"));
    VerifyAfterSendMenuItem =
        item(main, "VerifyAfterSendMenuItem", QStringLiteral("&Verify After Send"),
             QStringLiteral("Reads the decoder back after each Send and checks what was sent"));
    const SafeSendPreferences prefs = ReadSafeSendPreferences();
    for (QAction *a : {BackupBeforeSendMenuItem, VerifyAfterSendMenuItem})
        a->setCheckable(true);
    BackupBeforeSendMenuItem->setChecked(prefs.BackupBeforeSend);
    VerifyAfterSendMenuItem->setChecked(prefs.VerifyAfterSend);

    connect(CompareMenuItem, &QAction::triggered, this, &SafeSendCommands::CompareMenuItemClick);
    connect(OpenBackupsFolderMenuItem, &QAction::triggered, this,
            &SafeSendCommands::OpenBackupsFolderMenuItemClick);
    connect(BackupBeforeSendMenuItem, &QAction::triggered, this, &SafeSendCommands::preferenceToggled);
    connect(VerifyAfterSendMenuItem, &QAction::triggered, this, &SafeSendCommands::preferenceToggled);
}

SafeSendPreferences SafeSendCommands::Preferences() const
{
    return {BackupBeforeSendMenuItem->isChecked(), VerifyAfterSendMenuItem->isChecked()};
}

void SafeSendCommands::preferenceToggled() { WriteSafeSendPreferences(Preferences()); }

void SafeSendCommands::CompareMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    std::vector<Difference> differences;
    GetModel decoder;
    if (transfer_.CompareWithDecoder(differences, decoder) != LinkOk)
        return;
    const SettingsShownText shown = ShownSettingsText(decoder.Settings);
    CompareDialog dialog(differences,
                         QString::fromStdString(shown.DecoderType + " Series " + shown.DecoderSeries),
                         &main_);
    dialog.exec();
}

void SafeSendCommands::OpenBackupsFolderMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const QString dir = BackupFolder::DefaultDir();
    // The folder exists from the first backup on; before that it is made empty.
    if (!QDir().mkpath(dir) || !OpenUrl(QUrl::fromLocalFile(dir)))
        ShowMessageDialog(QStringLiteral("Error"),
                          QStringLiteral("Unable to open the backups folder\n") + QDir::toNativeSeparators(dir),
                          QStringLiteral("OK"), IconError, 1);
}

} // namespace qel
