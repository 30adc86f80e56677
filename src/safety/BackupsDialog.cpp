/*
 * Shows the backups of one folder in a table and offers actions on the selected row. Reload fills
 * backups_ and the table in the same order, so a row number is also an index into backups_, and
 * the table must not be sorted on its own. Open, Compare and Restore pass the selected path to
 * callbacks and do nothing while these are unset; Delete removes the files itself. Restore and
 * Delete end with a Reload, which replaces backups_ and ends the life of pointers got from
 * selected().
 */
#include "safety/BackupsDialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/MessageDialog.h"
#include "safety/History.h"

namespace qel {

QString RestoreBackupQuestion(const QString &backup)
{
    return QStringLiteral("Send the backup\n%1\nto the QEL?\n\nThe QEL's settings and users are replaced by the "
                          "backup's (a backup of what it holds now is taken first).")
        .arg(backup);
}

// Builds the widgets, connects them and loads the list last, because Reload writes to the label
// and the table and switches the buttons. OpenUrl starts as the desktop's own opener but is a
// replaceable callable.
BackupsDialog::BackupsDialog(QString dir, QWidget *parent)
    : QDialog(parent), OpenUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }), dir_(std::move(dir))
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("Backups"));
    resize(900, 460);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("BackupsSummaryLabel"));
    SummaryLabel->setWordWrap(true);

    // The seven columns match the cells array in Reload, which also relies on Users being column 3
    // and File column 6.
    BackupsTable = new QTableWidget(0, 7, this);
    BackupsTable->setObjectName(QStringLiteral("BackupsTable"));
    BackupsTable->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Decoder"),
                                             QStringLiteral("Users"), QStringLiteral("Send"), QStringLiteral("Result"),
                                             QStringLiteral("File")});
    BackupsTable->verticalHeader()->setVisible(false);
    BackupsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BackupsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    BackupsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    BackupsTable->setWordWrap(false);
    BackupsTable->horizontalHeader()->setStretchLastSection(true);

    const auto button = [this](const char *name, const QString &caption, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of these, Delete among them.
        b->setAutoDefault(false);
        return b;
    };
    OpenButton = button("OpenButton", QStringLiteral("&Open"), QStringLiteral("Loads the backup into the window"));
    CompareButton = button("CompareButton", QStringLiteral("&Compare with Decoder"),
                           QStringLiteral("Shows every difference between the backup and the decoder"));
    RestoreButton = button("RestoreButton", QStringLiteral("&Restore to Decoder"),
                           QStringLiteral("Sends the backup back to the decoder"));
    DeleteButton = button("DeleteButton", QStringLiteral("&Delete"), QStringLiteral("Deletes the backup"));
    ShowInFolderButton = button("ShowInFolderButton", QStringLiteral("Show in &Folder"),
                                QStringLiteral("Opens the backups folder in the file manager"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    CloseButton = buttons->button(QDialogButtonBox::Close);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Close has the reject role in a QDialogButtonBox, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(OpenButton, &QPushButton::clicked, this, &BackupsDialog::OpenButtonClick);
    connect(CompareButton, &QPushButton::clicked, this, &BackupsDialog::CompareButtonClick);
    connect(RestoreButton, &QPushButton::clicked, this, &BackupsDialog::RestoreButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &BackupsDialog::DeleteButtonClick);
    connect(ShowInFolderButton, &QPushButton::clicked, this, &BackupsDialog::ShowInFolderButtonClick);
    connect(BackupsTable, &QTableWidget::itemSelectionChanged, this, &BackupsDialog::selectionChanged);
    // The row and column of the signal are dropped: OpenButtonClick works on the selected row,
    // which the double click has just selected.
    connect(BackupsTable, &QTableWidget::cellDoubleClicked, this, [this] { OpenButtonClick(); });

    auto *row = new QHBoxLayout;
    for (QPushButton *b : {OpenButton, CompareButton, RestoreButton, DeleteButton, ShowInFolderButton})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SummaryLabel);
    layout->addWidget(BackupsTable, 1);
    layout->addLayout(row);

    Reload();
}

void BackupsDialog::Reload()
{
    // Taken before backups_ is replaced, because the current row refers to the old list.
    const QString keep = SelectedPath();
    backups_ = ListBackups(QFileInfo(dir_).filesystemFilePath());
    BackupsTable->setRowCount(static_cast<int>(backups_.size()));
    // The newest backup is selected unless the one selected before is found again below; after a
    // Delete the selection therefore moves to the top row. -1 means an empty list.
    int select = backups_.empty() ? -1 : 0;
    for (int r = 0; r < static_cast<int>(backups_.size()); ++r) {
        const BackupListEntry &e = backups_[static_cast<std::size_t>(r)];
        const QString cells[7] = {
            QString::fromStdString(e.Date),
            QString::fromStdString(e.Time),
            QString::fromStdString(DecoderText(e.DecoderType, e.DecoderSeries)),
            e.Users < 0 ? QStringLiteral("?") : QString::number(e.Users),
            QString::fromStdString(BackupSendText(e)),
            QString::fromStdString(BackupResultText(e)),
            QString::fromStdString(e.Name)};
        for (int c = 0; c < 7; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // reloads do not leak.
            BackupsTable->setItem(r, c, item);
        }
        // Matched by file name, not by row: a new backup at the top shifts the rows below it, and
        // the selection has to follow its file.
        if (!keep.isEmpty() && QFileInfo(keep).fileName() == cells[6])
            select = r;
    }
    BackupsTable->resizeColumnsToContents();
    BackupsTable->horizontalHeader()->setStretchLastSection(true);
    // The folder is filled in last, so a percent sign with a digit in its path is not taken for a
    // placeholder by a later arg.
    SummaryLabel->setText(backups_.empty()
                              ? QStringLiteral("No backups yet: one is taken before each Send.\n%1")
                                    .arg(QDir::toNativeSeparators(dir_))
                              : QStringLiteral("%1 backup%2, newest first, in %3")
                                    .arg(backups_.size())
                                    .arg(backups_.size() == 1 ? QString() : QStringLiteral("s"))
                                    .arg(QDir::toNativeSeparators(dir_)));
    if (select >= 0)
        BackupsTable->selectRow(select);
    // Called directly because the table sends no signal when its selection stays the same, as with
    // a first load that finds no backups, and the buttons must still be set.
    selectionChanged();
}

// The pointer leads into backups_ and is valid until the next Reload; null means that nothing is
// selected.
const BackupListEntry *BackupsDialog::selected() const
{
    const int r = BackupsTable->currentRow();
    // A current row can exist without being selected, hence the last test. The upper bound matters
    // inside Reload: backups_ may already be shorter while the table still has its old rows, and
    // removing those can send a selection change.
    if (r < 0 || r >= static_cast<int>(backups_.size()) || BackupsTable->selectedItems().isEmpty())
        return nullptr;
    return &backups_[static_cast<std::size_t>(r)];
}

QString BackupsDialog::SelectedPath() const
{
    const BackupListEntry *e = selected();
    return e ? dir_ + QLatin1Char('/') + QString::fromStdString(e->Name) : QString();
}

void BackupsDialog::selectionChanged()
{
    const bool any = selected() != nullptr;
    // Show in Folder is left out, since it needs the folder and no selected backup.
    for (QPushButton *b : {OpenButton, CompareButton, RestoreButton, DeleteButton})
        b->setEnabled(any);
}

QString BackupsDialog::describe(const BackupListEntry &e) const
{
    // The count brings its own comma, so an unknown one leaves no gap: "%4%5" ends in ", 1 user",
    // ", 12 users" or nothing.
    QString users = e.Users < 0 ? QString() : QStringLiteral(", %1 user%2").arg(e.Users).arg(e.Users == 1 ? "" : "s");
    // One arg call with all five texts replaces the markers in a single pass, so text from a file
    // name is not searched for markers again.
    return QStringLiteral("%1 (%2 %3, %4%5)")
        .arg(QString::fromStdString(e.Name), QString::fromStdString(e.Date), QString::fromStdString(e.Time),
             QString::fromStdString(DecoderText(e.DecoderType, e.DecoderSeries)), users);
}

void BackupsDialog::OpenButtonClick()
{
    if (const QString path = SelectedPath(); !path.isEmpty() && OpenBackup)
        OpenBackup(path);
}

void BackupsDialog::CompareButtonClick()
{
    if (const QString path = SelectedPath(); !path.isEmpty() && CompareBackup)
        CompareBackup(path);
}

void BackupsDialog::RestoreButtonClick()
{
    const BackupListEntry *e = selected();
    if (!e || !RestoreBackup)
        return;
    // Path and question text are both made from the selection before the dialog opens, so what is
    // restored is what the question named.
    const QString path = SelectedPath();
    // Only answer 1, the Yes listed first, goes on; any other result leaves the decoder alone.
    if (ShowMessageDialog(QString::fromLatin1(RestoreBackupTitle), RestoreBackupQuestion(describe(*e)),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 2) != 1)
        return;
    RestoreBackup(path);
    // The restore took a backup of its own first.
    Reload();
}

void BackupsDialog::DeleteButtonClick()
{
    const BackupListEntry *e = selected();
    if (!e)
        return;
    // A copy, because e points into backups_ while the name is still needed for the removal and
    // the error text after the question.
    const std::string name = e->Name;
    if (ShowMessageDialog(QStringLiteral("Delete Backup"),
                          QStringLiteral("Delete the backup\n%1?\n\nIt cannot be restored afterwards.").arg(describe(*e)),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 2) != 1)
        return;
    if (const std::string why = RemoveBackup(QFileInfo(dir_).filesystemFilePath(), name); !why.empty())
        ShowMessageDialog(QStringLiteral("Error"),
                          QStringLiteral("Unable to delete the backup %1\n%2")
                              .arg(QString::fromStdString(name), QString::fromStdString(why)),
                          QStringLiteral("OK"), IconError, 1);
    // Runs after a failure too, so the table shows what the folder really holds, for example when
    // the file was already gone.
    Reload();
}

void BackupsDialog::ShowInFolderButtonClick()
{
    // An unset OpenUrl and one that returns false end in the same message.
    if (!OpenUrl || !OpenUrl(QUrl::fromLocalFile(dir_)))
        ShowMessageDialog(QStringLiteral("Error"),
                          QStringLiteral("Unable to open the backups folder\n") + QDir::toNativeSeparators(dir_),
                          QStringLiteral("OK"), IconError, 1);
}

} // namespace qel
