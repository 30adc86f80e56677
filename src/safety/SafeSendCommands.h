#pragma once
// The Tools menu's Send safety items: Compare with Decoder, Open Backups Folder and the two
// preferences (backup before Send, verify after Send).
#include <QObject>
#include <QUrl>
#include <functional>

#include "safety/BackupFolder.h"

class QAction;

namespace qel {

class MainWindow;
class TransferCommands;

class SafeSendCommands : public QObject {
    Q_OBJECT
public:
    SafeSendCommands(MainWindow &main, TransferCommands &transfer);

    QAction *CompareMenuItem = nullptr;
    QAction *OpenBackupsFolderMenuItem = nullptr;
    QAction *BackupBeforeSendMenuItem = nullptr;
    QAction *VerifyAfterSendMenuItem = nullptr;

    void CompareMenuItemClick();
    void OpenBackupsFolderMenuItemClick();
    SafeSendPreferences Preferences() const;

    // Opens the folder in the desktop's file manager; tests put their own here.
    std::function<bool(const QUrl &)> OpenUrl;

private:
    void preferenceToggled();

    MainWindow &main_;
    TransferCommands &transfer_;
};

} // namespace qel
