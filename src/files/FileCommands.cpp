#include "files/FileCommands.h"

#include <QAction>

#include "app/MainWindow.h"

namespace qel {

FileCommands::FileCommands(MainWindow &main) : QObject(&main), main_(main)
{
    connect(main.LoadSettingsMenuItem, &QAction::triggered, this, &FileCommands::LoadSettingsMenuItemClick);
    connect(main.SaveSettingsMenuItem, &QAction::triggered, this, &FileCommands::SaveSettingsMenuItemClick);
    connect(main.ExportUsersMenuItem, &QAction::triggered, this, &FileCommands::ExportUsersMenuItemClick);
}

void FileCommands::LoadSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

void FileCommands::SaveSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

void FileCommands::ExportUsersMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

void FileCommands::LoadSettingsFromFile(const QString &) {}

} // namespace qel
