#include "print/PrintCommands.h"

#include <QAction>

#include "app/MainWindow.h"

namespace qel {

PrintCommands::PrintCommands(MainWindow &main) : QObject(&main), main_(main)
{
    connect(main.PrintSettingsMenuItem, &QAction::triggered, this,
            &PrintCommands::PrintSettingsMenuItemClick);
}

void PrintCommands::LoadPreferences() {}
void PrintCommands::SavePreferences() {}

void PrintCommands::PrintSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

} // namespace qel
