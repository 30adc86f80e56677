#pragma once
// The Import Users preview: every row of the CSV with what it will do or why it is skipped,
// the duplicate policy, and OK to apply the rows without problems.
#include <QDialog>
#include <string>

#include "files/UserImport.h"

class QComboBox;
class QLabel;
class QTableWidget;
class QDialogButtonBox;

namespace qel {

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(QWidget *parent, const QString &file, std::string csv, const UserTable &users,
                 std::string managementCode);

    // The plan as the policy now chosen makes it.
    const ImportPlan &Plan() const { return plan_; }

    QComboBox *DuplicatePolicyList = nullptr;
    QTableWidget *RowsTable = nullptr;
    QLabel *SummaryLabel = nullptr;
    QDialogButtonBox *Buttons = nullptr;

private:
    void replan();

    std::string csv_;
    const UserTable &users_;
    std::string managementCode_;
    ImportPlan plan_;
};

} // namespace qel
