#pragma once
// Tools > History…: every Get, Send and Bulk Add recorded in the history file, newest first,
// with a filter box that keeps the rows holding its text in any column.
#include <QDialog>
#include <vector>

#include "safety/History.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class QPushButton;

namespace qel {

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit HistoryDialog(QString file, QWidget *parent = nullptr);

    void Reload();
    void FilterChange();
    // Rows shown after the filter.
    int ShownRows() const;

    QLineEdit *FilterEdit = nullptr;
    QLabel *SummaryLabel = nullptr;
    QTableWidget *HistoryTable = nullptr;
    QPushButton *CloseButton = nullptr;

private:
    QString file_;
    std::vector<HistoryEntry> entries_;
};

} // namespace qel
