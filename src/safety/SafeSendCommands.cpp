/*
 * Adds the commands around a Send to the Tools menu and handles their clicks. The constructor
 * builds the actions, sets two check marks from the stored preferences and connects the handlers;
 * from then on the check marks themselves hold the state that Preferences returns. The handlers
 * that open a dialog or folder first require an idle main window, and leave decoder work to
 * TransferCommands. The Backups dialog is given callbacks that lead back into this class and to
 * the window's file loading.
 */
#include "safety/SafeSendCommands.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "safety/BackupsDialog.h"
#include "safety/CompareDialog.h"
#include "safety/HistoryDialog.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "comm/TransferCommands.h"
#include "print/Report.h"

namespace qel {

namespace {
// The window owns the action. Each call appends to ToolsMenu, so the order of the calls is the
// order in the menu.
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
    BackupsMenuItem = item(main, "BackupsMenuItem", QStringLiteral("Bac&kups\u2026"),
                           QStringLiteral("Lists the backups taken before each Send, to open, compare or restore"));
    HistoryMenuItem = item(main, "HistoryMenuItem", QStringLiteral("&History\u2026"),
                           QStringLiteral("Lists every Get and Send: when, which decoder, and how it ended"));
    main.ToolsMenu->addSeparator()->setObjectName(QStringLiteral("SafeSendSeparator"));
    BackupBeforeSendMenuItem =
        item(main, "BackupBeforeSendMenuItem", QStringLiteral("Backup Before &Send"),
             QStringLiteral("Saves the decoder's settings and users as a backup before each Send"));
    VerifyAfterSendMenuItem =
        item(main, "VerifyAfterSendMenuItem", QStringLiteral("&Verify After Send"),
             QStringLiteral("Reads the decoder back after each Send and checks what was sent"));
    const SafeSendPreferences prefs = ReadSafeSendPreferences();
    // A QAction shows a check mark only when it is checkable, so this comes before the stored
    // values are set.
    for (QAction *a : {BackupBeforeSendMenuItem, VerifyAfterSendMenuItem})
        a->setCheckable(true);
    BackupBeforeSendMenuItem->setChecked(prefs.BackupBeforeSend);
    VerifyAfterSendMenuItem->setChecked(prefs.VerifyAfterSend);

    connect(CompareMenuItem, &QAction::triggered, this, &SafeSendCommands::CompareMenuItemClick);
    connect(OpenBackupsFolderMenuItem, &QAction::triggered, this,
            &SafeSendCommands::OpenBackupsFolderMenuItemClick);
    connect(BackupsMenuItem, &QAction::triggered, this, &SafeSendCommands::BackupsMenuItemClick);
    connect(HistoryMenuItem, &QAction::triggered, this, &SafeSendCommands::HistoryMenuItemClick);
    // triggered is emitted for a user's click but not for setChecked, so loading the preferences
    // above does not write them back.
    connect(BackupBeforeSendMenuItem, &QAction::triggered, this, &SafeSendCommands::preferenceToggled);
    connect(VerifyAfterSendMenuItem, &QAction::triggered, this, &SafeSendCommands::preferenceToggled);
}

SafeSendPreferences SafeSendCommands::Preferences() const
{
    return {BackupBeforeSendMenuItem->isChecked(), VerifyAfterSendMenuItem->isChecked()};
}

// Saves both preferences whichever was toggled; the check mark has already flipped when triggered
// arrives.
void SafeSendCommands::preferenceToggled() { WriteSafeSendPreferences(Preferences()); }

void SafeSendCommands::CompareMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    std::vector<Difference> differences;
    GetModel decoder;
    // Only a comparison that ended with LinkOk opens the dialog, and it does so even when the list
    // of differences is empty.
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
    // mkpath also succeeds for a folder that exists. If it fails, OpenUrl is not called and the
    // error is shown directly.
    const QString dir = BackupFolder::DefaultDir();
    // The folder exists from the first backup on; before that it is made empty.
    if (!QDir().mkpath(dir) || !OpenUrl(QUrl::fromLocalFile(dir)))
        ShowMessageDialog(QStringLiteral("Error"),
                          QStringLiteral("Unable to open the backups folder\n") + QDir::toNativeSeparators(dir),
                          QStringLiteral("OK"), IconError, 1);
}

void SafeSendCommands::BackupsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    BackupsDialog dialog(BackupFolder::DefaultDir(), &main_);
    dialog.OpenUrl = OpenUrl;
    // Capturing the local dialog by reference works because exec below returns before the dialog
    // goes out of scope.
    dialog.OpenBackup = [this, &dialog](const QString &path) {
        // One undoable step, asked first when the window holds unsaved changes.
        if (!main_.Files || (main_.Undo && !main_.Undo->MayReplaceChanges()))
            return;
        // Only this path closes the list; the return above, taken when the user keeps the unsaved
        // changes, leaves it open.
        main_.Files->LoadSettingsFromFile(path);
        dialog.accept();
    };
    dialog.CompareBackup = [this](const QString &path) { CompareBackupWithDecoder(path); };
    // Logs in with the window's management code, as Get, Send and Compare do.
    dialog.RestoreBackup = [this](const QString &path) {
        transfer_.RestoreFromBackup(path, main_.ManagementCodeBytes);
    };
    // Runs after the callbacks are set, so a test can use them, and before exec, which blocks
    // until the dialog closes.
    if (OnDialog)
        OnDialog(dialog);
    dialog.exec();
}

void SafeSendCommands::CompareBackupWithDecoder(const QString &path)
{
    const SettingsFileBytes file = ReadSettingsFileBytes(QFileInfo(path).filesystemFilePath());
    // ReadSettingsFile works on a start model. Bytes that could not be read are not parsed, and
    // either failure gives the same message and returns before the decoder is contacted.
    SettingsModel backup = SettingsModel::Start();
    if (!file.Ok || !ReadSettingsFile(file.Bytes, backup)) {
        ShowMessageDialog(QStringLiteral("Error"), QStringLiteral("Error opening file '%1' for reading").arg(path),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }
    std::vector<Difference> differences;
    GetModel decoder;
    if (transfer_.CompareWithDecoder(backup.Settings, backup.Users, differences, decoder) != LinkOk)
        return;
    const SettingsShownText shown = ShownSettingsText(decoder.Settings);
    // When this is reached from the Backups dialog, that dialog is the active modal widget and
    // becomes the parent, so the comparison opens above it. The main window is the fallback. The
    // last argument names the side compared with the decoder.
    CompareDialog dialog(differences, QString::fromStdString(shown.DecoderType + " Series " + shown.DecoderSeries),
                         QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_,
                         QStringLiteral("the backup ") + QFileInfo(path).fileName());
    if (OnDialog)
        OnDialog(dialog);
    dialog.exec();
}

void SafeSendCommands::HistoryMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    // A history file set on the transfer object takes precedence; the default is used only when
    // that name is empty.
    HistoryDialog dialog(transfer_.HistoryFile.isEmpty() ? BackupFolder::HistoryFile() : transfer_.HistoryFile, &main_);
    if (OnDialog)
        OnDialog(dialog);
    dialog.exec();
}

} // namespace qel
