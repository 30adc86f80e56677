/*
 * Shows the history file as a table, newest entry at the top, with a text filter over it. The
 * constructor builds the widgets and then calls Reload, which parses the file into entries_, fills
 * the table and hands over to FilterChange; typing in the filter field calls FilterChange
 * directly. Filtering hides rows and leaves the table's contents alone, so ShownRows counts by the
 * hidden flags.
 */
#include "safety/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qel {

HistoryDialog::HistoryDialog(QString file, QWidget *parent) : QDialog(parent), file_(std::move(file))
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("History"));
    resize(1180, 480);

    auto *filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    FilterEdit = new QLineEdit(this);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setClearButtonEnabled(true);
    FilterEdit->setPlaceholderText(QStringLiteral("Port, decoder, operation, result, date…"));
    filterLabel->setBuddy(FilterEdit);
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("HistorySummaryLabel"));

    HistoryTable = new QTableWidget(0, 10, this);
    HistoryTable->setObjectName(QStringLiteral("HistoryTable"));
    HistoryTable->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"),
                                             QStringLiteral("Operation"), QStringLiteral("Port"),
                                             QStringLiteral("Decoder"), QStringLiteral("Revision"),
                                             QStringLiteral("Users"), QStringLiteral("Settings"),
                                             QStringLiteral("Result"), QStringLiteral("Backup")});
    HistoryTable->verticalHeader()->setVisible(false);
    HistoryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryTable->setWordWrap(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    CloseButton = buttons->button(QDialogButtonBox::Close);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Otherwise Enter in the filter field would press Close and shut the dialog.
    CloseButton->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FilterEdit, &QLineEdit::textChanged, this, &HistoryDialog::FilterChange);

    auto *top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(FilterEdit, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(HistoryTable, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(SummaryLabel, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // Needs the table, the filter field and the summary label, so it runs after they exist.
    Reload();
    FilterEdit->setFocus();
}

void HistoryDialog::Reload()
{
    QFile f(file_);
    // A file that cannot be opened, such as one not made yet, gives an empty list, and the summary
    // then says that nothing is recorded.
    entries_ = f.open(QIODevice::ReadOnly) ? ParseHistory(f.readAll().toStdString()) : std::vector<HistoryEntry>{};
    const int n = static_cast<int>(entries_.size());
    HistoryTable->setRowCount(n);
    // Row r shows entry n - 1 - r: of 3 entries, row 0 shows entries_[2]. Filtering does not
    // change this, as it moves no rows.
    for (int r = 0; r < n; ++r) {
        // Newest first.
        const HistoryEntry &e = entries_[static_cast<std::size_t>(n - 1 - r)];
        const auto number = [](int v) { return v < 0 ? QString() : QString::number(v); };
        const QString cells[10] = {QString::fromStdString(e.Date),      QString::fromStdString(e.Time),
                                   QString::fromStdString(e.Operation), QString::fromStdString(e.Port),
                                   QString::fromStdString(e.Decoder),   QString::fromStdString(e.Revision),
                                   number(e.Users),                     number(e.Settings),
                                   QString::fromStdString(e.Result),    QString::fromStdString(e.Backup)};
        for (int c = 0; c < 10; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Columns 6 and 7 are Users and Settings, the two numbers.
            if (c == 6 || c == 7)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            HistoryTable->setItem(r, c, item);
        }
    }
    HistoryTable->resizeColumnsToContents();
    HistoryTable->horizontalHeader()->setStretchLastSection(true);
    // Rows may still be hidden from the last fill; this applies the filter to the new contents and
    // refreshes the summary.
    FilterChange();
}

void HistoryDialog::FilterChange()
{
    const QString text = FilterEdit->text().trimmed();
    int shown = 0;
    // Reload puts an item in each cell, so item() is not null here. The text must lie within one
    // cell: a port and a result typed together do not match across their two columns.
    for (int r = 0; r < HistoryTable->rowCount(); ++r) {
        bool match = text.isEmpty();
        for (int c = 0; c < HistoryTable->columnCount() && !match; ++c)
            match = HistoryTable->item(r, c)->text().contains(text, Qt::CaseInsensitive);
        HistoryTable->setRowHidden(r, !match);
        shown += match ? 1 : 0;
    }
    // The wording follows the counts, not whether the filter is empty: a filter that matches all
    // of 40 rows gives "40 entries", one that matches 5 gives "5 of 40 entries".
    const int all = HistoryTable->rowCount();
    SummaryLabel->setText(all == 0 ? QStringLiteral("No Get or Send recorded yet (%1)").arg(QDir::toNativeSeparators(file_))
                          : shown == all ? QStringLiteral("%1 entr%2").arg(all).arg(all == 1 ? "y" : "ies")
                                         : QStringLiteral("%1 of %2 entries").arg(shown).arg(all));
}

// Rows scrolled out of view count too; those the filter hid are left out.
int HistoryDialog::ShownRows() const
{
    int shown = 0;
    for (int r = 0; r < HistoryTable->rowCount(); ++r)
        shown += HistoryTable->isRowHidden(r) ? 0 : 1;
    return shown;
}

} // namespace qel
