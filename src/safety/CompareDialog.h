#pragma once
// Tools > Compare with Decoder: every difference between the window and the decoder in a
// table, one row each.
#include <QDialog>
#include <vector>

#include "safety/ModelDiff.h"

class QLabel;
class QTableWidget;
class QPushButton;

namespace qel {

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // decoderName: "QEL2 Series 3", as the decoder was read.
    // mineName names what was compared when it is not the window ("the backup <name>").
    CompareDialog(const std::vector<Difference> &differences, const QString &decoderName,
                  QWidget *parent = nullptr, const QString &mineName = QString());

    QLabel *SummaryLabel = nullptr;
    QTableWidget *DifferencesTable = nullptr;
    QPushButton *CloseButton = nullptr;
};

// "No differences: the QEL2 Series 3 decoder holds what this window shows." or
// "3 differences between this window and the QEL2 Series 3 decoder."
QString CompareSummary(std::size_t differences, const QString &decoderName,
                       const QString &mineName = QString());

} // namespace qel
