#pragma once
// Tools > Backups…: every backup in the backups folder, newest first, with what to do with one:
// open it in the window, compare it with the decoder, restore it to the decoder, delete it,
// or show the folder. What each button does to the window or the decoder is the caller's
// (the window's commands); the dialog knows the folder only.
#include <QDialog>
#include <QUrl>
#include <functional>
#include <vector>

#include "safety/BackupList.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qel {

class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupsDialog(QString dir, QWidget *parent = nullptr);

    // Reads the folder again and shows it; the selection stays on the same backup if it is left.
    void Reload();
    // The full path of the backup selected, or empty.
    QString SelectedPath() const;
    const std::vector<BackupListEntry> &Backups() const { return backups_; }

    void OpenButtonClick();
    void CompareButtonClick();
    void RestoreButtonClick();
    void DeleteButtonClick();
    void ShowInFolderButtonClick();

    // What the buttons do with the backup at path; set by the window.
    std::function<void(const QString &path)> OpenBackup, CompareBackup, RestoreBackup;
    // Opens the folder in the desktop's file manager; tests put their own here.
    std::function<bool(const QUrl &)> OpenUrl;

    QLabel *SummaryLabel = nullptr;
    QTableWidget *BackupsTable = nullptr;
    QPushButton *OpenButton = nullptr, *CompareButton = nullptr, *RestoreButton = nullptr,
                *DeleteButton = nullptr, *ShowInFolderButton = nullptr, *CloseButton = nullptr;

private:
    void selectionChanged();
    // "2026-12-15_08-15-30_QEL2_series3.qel (2026-12-15 08:15:30, QEL2 Series 3, 36 users)"
    QString describe(const BackupListEntry &e) const;
    const BackupListEntry *selected() const;

    QString dir_;
    std::vector<BackupListEntry> backups_;
};

// The question before a backup is sent back, naming it.
inline constexpr const char *RestoreBackupTitle = "Restore Backup";
QString RestoreBackupQuestion(const QString &backup);

} // namespace qel
