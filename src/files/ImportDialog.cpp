/*
 * Shows what importing a CSV of users would do, and lets the user settle how repeated user numbers
 * are handled before accepting. The constructor builds the widgets and ends in replan(), which
 * runs again whenever the policy list changes. Each run plans from the same kept CSV text and user
 * table, then refills the rows, the summary and the state of OK from that one plan. Accepting only
 * closes the dialog: the user table is held const here, and the caller takes the result from
 * Plan().
 */
#include "files/ImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qel {

namespace {
// Indexed by a row's output mode, so mode 2 shows as "Toggle".
const char *const ModeNames[] = {"Disabled", "Momentary", "Toggle"};
}

// The CSV text and management code are kept as the dialog's own strings, but users is kept by
// reference, so the table must outlive the dialog.
ImportDialog::ImportDialog(QWidget *parent, const QString &file, std::string csv, const UserTable &users,
                           std::string managementCode)
    : QDialog(parent), csv_(std::move(csv)), users_(users), managementCode_(std::move(managementCode))
{
    setObjectName(QStringLiteral("ImportUsersForm"));
    setWindowTitle(QStringLiteral("Import Users"));
    auto *layout = new QVBoxLayout(this);

    auto *fileLabel = new QLabel(QStringLiteral("Users from %1:").arg(file), this);
    fileLabel->setObjectName(QStringLiteral("ImportFileLabel"));
    layout->addWidget(fileLabel);

    RowsTable = new QTableWidget(this);
    RowsTable->setObjectName(QStringLiteral("ImportRowsTable"));
    RowsTable->setColumnCount(7);
    RowsTable->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("User"), QStringLiteral("Name"),
                                          QStringLiteral("Code"), QStringLiteral("Door 1"), QStringLiteral("Door 2"),
                                          QStringLiteral("What happens")});
    // An edit in a cell would never reach plan_, so the cells are read-only.
    RowsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RowsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    RowsTable->verticalHeader()->hide();
    RowsTable->horizontalHeader()->setStretchLastSection(true);
    RowsTable->setMinimumSize(720, 320);
    layout->addWidget(RowsTable);

    auto *policyRow = new QHBoxLayout;
    auto *policyLabel = new QLabel(QStringLiteral("A user number given &twice:"), this);
    DuplicatePolicyList = new QComboBox(this);
    DuplicatePolicyList->setObjectName(QStringLiteral("DuplicatePolicyList"));
    // The order matters: replan() reads index 1 as the first empty slot and anything else as
    // skipping.
    DuplicatePolicyList->addItems({QStringLiteral("Skip the row"), QStringLiteral("Put it in the first empty slot")});
    policyLabel->setBuddy(DuplicatePolicyList);
    policyRow->addWidget(policyLabel);
    policyRow->addWidget(DuplicatePolicyList);
    policyRow->addStretch();
    layout->addLayout(policyRow);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("ImportSummaryLabel"));
    layout->addWidget(SummaryLabel);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the list is filled: adding the first item changes the current index,
    // and replan() would then run before SummaryLabel and Buttons exist.
    connect(DuplicatePolicyList, &QComboBox::currentIndexChanged, this, &ImportDialog::replan);
    replan();
}

// Starts over from the CSV each time rather than adjusting the old plan, so switching the policy
// back and forth leaves nothing behind from the earlier choice.
void ImportDialog::replan()
{
    const DuplicatePolicy policy =
        DuplicatePolicyList->currentIndex() == 1 ? DuplicatePolicy::FirstEmptySlot : DuplicatePolicy::Skip;
    plan_ = PlanUserImport(csv_, users_, managementCode_, policy);

    // Drops rows beyond the new count; setItem below replaces the items in those that stay.
    RowsTable->setRowCount(static_cast<int>(plan_.Rows.size()));
    for (int r = 0; r < static_cast<int>(plan_.Rows.size()); ++r) {
        const ImportRow &row = plan_.Rows[static_cast<std::size_t>(r)];
        const bool skipped = row.What == ImportRow::Outcome::Skipped;
        QString what = QString::fromStdString(OutcomeText(row));
        if (skipped) {
            // The problems without their "Line 9: " (the first column says it).
            QStringList problems;
            for (const std::string &p : row.Problems) {
                const auto colon = p.find(": ");
                problems << QString::fromStdString(colon == std::string::npos ? p : p.substr(colon + 2));
            }
            what += QStringLiteral(": ") + problems.join(QStringLiteral("; "));
        } else if (row.PlacedFree) {
            what += QStringLiteral(" (first empty slot)");
        }
        // A negative slot gives an empty cell, while slot 7 shows as "007". Output modes are left
        // blank for skipped rows, since they won't be applied.
        const QStringList cells{QString::number(row.Line),
                                row.Slot >= 0 ? QString::asprintf("%03d", row.Slot) : QString(),
                                QString::fromStdString(row.Name),
                                QString::fromStdString(row.Code),
                                skipped ? QString() : QString::fromLatin1(ModeNames[row.Output1 % 3]),
                                skipped ? QString() : QString::fromLatin1(ModeNames[row.Output2 % 3]),
                                what};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (skipped)
                item->setForeground(palette().color(QPalette::Disabled, QPalette::WindowText));
            RowsTable->setItem(r, c, item);
        }
    }
    RowsTable->resizeColumnsToContents();

    // Rows that would change the table: 3 new and 2 replaced give 5. With 0, OK stays disabled
    // even if the file was read without an error.
    const int applied = plan_.New + plan_.Replaced;
    // A plan error takes the place of the summary, and the note on skipped rows follows either
    // text.
    SummaryLabel->setText(QString::fromStdString(plan_.Error.empty() ? ImportSummary(plan_) : plan_.Error) +
                          (plan_.Skipped ? QStringLiteral(". Skipped rows are not imported.") : QString()));
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(plan_.Error.empty() && applied > 0);
}

} // namespace qel
