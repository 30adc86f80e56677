#pragma once
// The Tools menu's Send safety items: Compare with Decoder, Open Backups Folder and the two
// preferences (backup before Send, verify after Send).
#include <QObject>
#include <QUrl>
#include <functional>

#include "safety/BackupFolder.h"

class QAction;
class QDialog;

namespace qel {

class MainWindow;
class TransferCommands;

class SafeSendCommands : public QObject {
    Q_OBJECT
public:
    SafeSendCommands(MainWindow &main, TransferCommands &transfer);

    QAction *CompareMenuItem = nullptr;
    QAction *OpenBackupsFolderMenuItem = nullptr;
    QAction *BackupsMenuItem = nullptr;
    QAction *HistoryMenuItem = nullptr;
    QAction *BackupBeforeSendMenuItem = nullptr;
    QAction *VerifyAfterSendMenuItem = nullptr;

    void CompareMenuItemClick();
    void OpenBackupsFolderMenuItemClick();
    void BackupsMenuItemClick();
    void HistoryMenuItemClick();
    // Compares the backup at path with the decoder and shows the differences.
    void CompareBackupWithDecoder(const QString &path);

    // Called with each dialog once it is built, before it runs (tests drive it from here).
    std::function<void(QDialog &)> OnDialog;
    SafeSendPreferences Preferences() const;

    // Opens the folder in the desktop's file manager; tests put their own here.
    std::function<bool(const QUrl &)> OpenUrl;

private:
    void preferenceToggled();

    MainWindow &main_;
    TransferCommands &transfer_;
};

} // namespace qel
