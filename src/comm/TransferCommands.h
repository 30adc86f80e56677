#pragma once
// Get and Send buttons, the port timer and ComPort menu, Bulk Add.
#include <QObject>
#include <functional>
#include <vector>

#include "comm/ModelDiff.h"

namespace qel {

class CommLogCommands;
struct ExchangeLink;
class Link;
class MainWindow;
class PortSelector;
class SafeSendCommands;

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

    // Whole exchanges behind the buttons; a failure ends in its message.
    void GetFromDecoder(bool settings, bool users);
    void SendToDecoder(bool settings, bool users);

    // When set (tests, an in-process decoder), exchanges run on this link instead of the
    // selected serial port.
    Link *LinkOverride = nullptr;
    // Exchanges on the serial port run on a thread of their own, the window's event loop
    // running meanwhile. An override runs on the window's thread (its events pumped between
    // bytes), as it may call into the window, unless this says it is safe off it.
    bool OverrideOffWindowThread = false;

    // The last exchanges, for Tools > Save Communication Log….
    CommLogCommands *Log = nullptr;
    // Tools > Compare with Decoder, Open Backups Folder, and the Send preferences.
    SafeSendCommands *Safety = nullptr;
    // Reads the decoder into decoder (the window keeps its settings and users) and lists what
    // differs from the window. A failed read shows its message.
    LinkResult CompareWithDecoder(std::vector<Difference> &differences, GetModel &decoder);

private:
    bool offWindowThread() const;
    void runExchange(ExchangeLink &link, const std::function<void()> &exchange);

    MainWindow &main_;
};

} // namespace qel
