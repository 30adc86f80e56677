#pragma once
// Codes menu commands: set all outputs (also from the grid's "Door 1"/"Door 2" headings),
// Batch Add, clear all codes.
#include <QObject>

class QAction;
class QMenu;

namespace qel {

class MainWindow;

class CodeCommands : public QObject {
    Q_OBJECT
public:
    explicit CodeCommands(MainWindow &main);

    // The mode comes from the clicked item's caption; all 800 slots change.
    void SetOutput1Click(QAction *item);
    void SetOutput2Click(QAction *item);
    void BatchAddMenuItemClick();
    void ClearCodesMenuItemClick();
    // Right button released over a heading: its menu at the pointer.
    void CodesDoorLabelMouseUp(QWidget *heading, Qt::MouseButton button, const QPoint &globalPos);

    // Items of the headings' menus.
    QAction *SetalltoDisable1 = nullptr, *SetalltoMomentary1 = nullptr, *SetalltoToggle1 = nullptr;
    QAction *MenuItem1 = nullptr, *MenuItem2 = nullptr, *MenuItem3 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetOutputClick(int output, QAction *item);
    // Each list of that output's column shows the mode of the user on its row.
    void RefreshOutputColumn(int output);

    MainWindow &main_;
    QWidget *door1Label_ = nullptr;
    QWidget *door2Label_ = nullptr;
};

} // namespace qel
