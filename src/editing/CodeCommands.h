#pragma once
// Codes menu commands: set all outputs, Batch Add, clear all codes.
#include <QObject>

namespace qel {

class MainWindow;

class CodeCommands : public QObject {
    Q_OBJECT
public:
    explicit CodeCommands(MainWindow &main);

    void SetOutput1Click(int mode);
    void SetOutput2Click(int mode);
    void BatchAddMenuItemClick();
    void ClearCodesMenuItemClick();

private:
    MainWindow &main_;
};

} // namespace qel
