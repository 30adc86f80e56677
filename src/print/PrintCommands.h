#pragma once
// Print preferences and the Print Settings command.
#include <QObject>

namespace qel {

class MainWindow;

class PrintCommands : public QObject {
    Q_OBJECT
public:
    explicit PrintCommands(MainWindow &main);

    void LoadPreferences();
    void SavePreferences();
    void PrintSettingsMenuItemClick();

private:
    MainWindow &main_;
};

} // namespace qel
