#pragma once
// The window's face of interface-module discovery: the ComPort menu and its status-bar
// pop-up twin, the port timer, status-bar panel 1 and the enabling of the six Get and Send
// buttons. The decisions are PortDiscovery's; the system is asked through a PortScanner
// (see PortScanner.h for the simulator port named by RUXS4_QEL_SIMULATOR_PORT).
#include <QObject>
#include <QString>
#include <memory>

#include "comm/PortScanner.h"

class QAction;
class QActionGroup;
class QMenu;

namespace qel {

class MainWindow;

class PortSelector : public QObject {
    Q_OBJECT
public:
    // Starts the main window's CheckPortTimer: first tick after 100 ms, then every second.
    // Without a scanner the system's ports are scanned.
    explicit PortSelector(MainWindow &main, std::unique_ptr<PortScanner> scanner = nullptr);
    ~PortSelector() override;

    // The selected port in the platform's own form (COM12, ttyUSB0, a path); empty when no
    // interface module is present.
    QString PortName() const;

    // Takes effect on the next tick, which then rescans.
    void SetScanner(std::unique_ptr<PortScanner> scanner);

    void CheckPortTimerTimer();
    void ComPortMenuItemClick(QAction *item);
    // Called by whoever opens and closes the selected port for an exchange.
    void ComPortAfterOpen();
    void ComPortAfterClose();

    const PortDiscovery &State() const { return state_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override; // StatusBarMouseUp

private:
    void RebuildMenus();
    void ShowSelection();

    MainWindow &main_;
    std::unique_ptr<PortScanner> scanner_;
    PortDiscovery state_;
    QActionGroup *menuGroup_ = nullptr;
    QActionGroup *popupGroup_ = nullptr;
    QObject *statusBar_ = nullptr;
    QString simulatorPort_; // named by RUXS4_QEL_SIMULATOR_PORT when the window started
};

} // namespace qel
