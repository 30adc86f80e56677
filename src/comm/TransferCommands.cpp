#include "comm/TransferCommands.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>

#include "app/MainWindow.h"
#include "comm/PortSelector.h"

namespace qel {

TransferCommands::TransferCommands(MainWindow &main) : QObject(&main), main_(main)
{
    Ports = new PortSelector(main);
    connect(main.GetButton, &QPushButton::clicked, this, &TransferCommands::GetButtonClick);
    connect(main.GetSettingsButton, &QPushButton::clicked, this, &TransferCommands::GetSettingsButtonClick);
    connect(main.GetUsersButton, &QPushButton::clicked, this, &TransferCommands::GetUsersButtonClick);
    connect(main.SendButton, &QPushButton::clicked, this, &TransferCommands::SendButtonClick);
    connect(main.SendSettingsButton, &QPushButton::clicked, this, &TransferCommands::SendSettingsButtonClick);
    connect(main.SendUsersButton, &QPushButton::clicked, this, &TransferCommands::SendUsersButtonClick);
    connect(main.CheckPortTimer, &QTimer::timeout, this, &TransferCommands::CheckPortTimerTimer);
    connect(main.BulkAddMenuItem, &QAction::triggered, this, &TransferCommands::BulkAddMenuItemClick);
}

void TransferCommands::GetButtonClick() {}
void TransferCommands::GetSettingsButtonClick() {}
void TransferCommands::GetUsersButtonClick() {}
void TransferCommands::SendButtonClick() {}
void TransferCommands::SendSettingsButtonClick() {}
void TransferCommands::SendUsersButtonClick() {}
void TransferCommands::CheckPortTimerTimer() { Ports->CheckPortTimerTimer(); }

QString TransferCommands::PortName() const { return Ports->PortName(); }

void TransferCommands::BulkAddMenuItemClick()
{
    if (!main_.IsIdle())
        return;
}

} // namespace qel
