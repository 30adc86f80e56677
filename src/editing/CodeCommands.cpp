#include "editing/CodeCommands.h"

#include <QAction>

#include "app/MainWindow.h"

namespace qel {

CodeCommands::CodeCommands(MainWindow &main) : QObject(&main), main_(main)
{
    connect(main.OP1DisabledMenuItem, &QAction::triggered, this, [this] { SetOutput1Click(0); });
    connect(main.OP1MomentaryMenuItem, &QAction::triggered, this, [this] { SetOutput1Click(1); });
    connect(main.OP1ToggleMenuItem, &QAction::triggered, this, [this] { SetOutput1Click(2); });
    connect(main.OP2DisabledMenuItem, &QAction::triggered, this, [this] { SetOutput2Click(0); });
    connect(main.OP2MomentaryMenuItem, &QAction::triggered, this, [this] { SetOutput2Click(1); });
    connect(main.OP2ToggleMenuItem, &QAction::triggered, this, [this] { SetOutput2Click(2); });
    connect(main.BatchAddMenuItem, &QAction::triggered, this, &CodeCommands::BatchAddMenuItemClick);
    connect(main.ClearCodesMenuItem, &QAction::triggered, this, &CodeCommands::ClearCodesMenuItemClick);
}

void CodeCommands::SetOutput1Click(int) {}
void CodeCommands::SetOutput2Click(int) {}

void CodeCommands::BatchAddMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

void CodeCommands::ClearCodesMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

} // namespace qel
