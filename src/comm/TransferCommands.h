#pragma once
// Get and Send buttons, the port timer and ComPort menu, Bulk Add.
#include <QObject>

namespace qel {

class MainWindow;
class PortSelector;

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

    // The interface-module port chosen in the ComPort menu (platform's own name).
    QString PortName() const;
    PortSelector *Ports = nullptr;

private:
    MainWindow &main_;
};

} // namespace qel
