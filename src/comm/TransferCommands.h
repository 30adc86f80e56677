#pragma once
// Get and Send buttons, the port timer and ComPort menu, Bulk Add.
#include <QObject>

namespace qel {

class MainWindow;

class TransferCommands : public QObject {
    Q_OBJECT
public:
    explicit TransferCommands(MainWindow &main);

    void GetButtonClick();
    void GetSettingsButtonClick();
    void GetUsersButtonClick();
    void SendButtonClick();
    void SendSettingsButtonClick();
    void SendUsersButtonClick();
    void CheckPortTimerTimer();
    void BulkAddMenuItemClick();

private:
    MainWindow &main_;
};

} // namespace qel
