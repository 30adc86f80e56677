#pragma once
// File menu commands: load and save settings files, export users.
#include <QObject>
#include <QString>

namespace qel {

class MainWindow;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(MainWindow &main);

    void LoadSettingsMenuItemClick();
    void SaveSettingsMenuItemClick();
    void ExportUsersMenuItemClick();
    // Reads a settings file into the window; reports its own failures.
    void LoadSettingsFromFile(const QString &path);

private:
    MainWindow &main_;
};

} // namespace qel
