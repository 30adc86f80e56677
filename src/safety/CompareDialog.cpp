/*
 * Shows a ready-made list of differences as one summary sentence above a read-only table of four
 * columns. The constructor does all the work: it takes the sentence from CompareSummary, copies
 * each difference into a table row and wires the Close button, so the list need not outlive the
 * call. An empty mineName means the window was compared; a filled one changes both the sentence
 * and the third column's heading.
 */
#include "safety/CompareDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qel {

// Picks one of four sentences by two questions: was the window compared, and is the count zero. A
// count of 1 drops the plural s: 1 gives "1 difference", 3 gives "3 differences".
QString CompareSummary(std::size_t n, const QString &decoderName, const QString &mineName)
{
    if (mineName.isEmpty()) {
        if (n == 0)
            return QStringLiteral("No differences: the %1 decoder holds what this window shows.").arg(decoderName);
        return QStringLiteral("%1 difference%2 between this window and the %3 decoder.")
            .arg(n)
            .arg(n == 1 ? QString() : QStringLiteral("s"))
            .arg(decoderName);
    }
    if (n == 0)
        return QStringLiteral("No differences: the %1 decoder holds what %2 holds.").arg(decoderName, mineName);
    // Both names go in with one arg call, which fills the two places in a single pass; a backup
    // name that itself holds "%4" is then left as it is.
    return QStringLiteral("%1 difference%2 between %3 and the %4 decoder.")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(mineName, decoderName);
}

CompareDialog::CompareDialog(const std::vector<Difference> &differences, const QString &decoderName,
                             QWidget *parent, const QString &mineName)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(QStringLiteral("Compare with Decoder"));
    resize(780, 420);

    SummaryLabel = new QLabel(CompareSummary(differences.size(), decoderName, mineName), this);
    SummaryLabel->setObjectName(QStringLiteral("CompareSummaryLabel"));
    SummaryLabel->setWordWrap(true);

    DifferencesTable = new QTableWidget(static_cast<int>(differences.size()), 4, this);
    DifferencesTable->setObjectName(QStringLiteral("DifferencesTable"));
    DifferencesTable->setHorizontalHeaderLabels(
        {QStringLiteral("Item"), QStringLiteral("Change"), mineName.isEmpty() ? QStringLiteral("This window") : QStringLiteral("Backup"),
         QStringLiteral("Decoder")});
    DifferencesTable->verticalHeader()->setVisible(false);
    DifferencesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DifferencesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    DifferencesTable->setWordWrap(false);
    for (int row = 0; row < static_cast<int>(differences.size()); ++row) {
        const Difference &d = differences[static_cast<std::size_t>(row)];
        const QString cells[4] = {QString::fromStdString(d.Item), QString::fromStdString(d.Change),
                                  QString::fromStdString(d.Mine), QString::fromStdString(d.Theirs)};
        for (int c = 0; c < 4; ++c)
            DifferencesTable->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    DifferencesTable->resizeColumnsToContents();
    DifferencesTable->horizontalHeader()->setStretchLastSection(true);
    // With no differences the table would be bare headings, so it is hidden and the summary stands
    // alone.
    DifferencesTable->setVisible(!differences.empty());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    CloseButton = buttons->button(QDialogButtonBox::Close);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Close has the reject role, so the box reports it through rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SummaryLabel);
    layout->addWidget(DifferencesTable, 1);
    layout->addWidget(buttons);
}

} // namespace qel
