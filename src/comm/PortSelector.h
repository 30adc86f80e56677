#pragma once
// The window's face of interface-module discovery: the ComPort menu and its status-bar
// pop-up twin, the port timer, status-bar panel 1 and the enabling of the six Get and Send
// buttons. The decisions are PortDiscovery's; the system is asked through a PortScanner
// (see PortScanner.h for the simulator port named by RUXS4_QEL_SIMULATOR_PORT).
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "comm/PortScanner.h"

class QAction;
class QActionGroup;
class QThread;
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

    // Scans now and applies the result.
    void CheckPortTimerTimer();
    // The port timer's tick: the system is asked on a thread of its own (listing the serial
    // ports takes tens of milliseconds on Linux, which would stall the window every second),
    // the answer applied on the window's thread.
    void CheckPortTimerTimerInBackground();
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
    // One tick's result; records (when already listed) spare asking the scanner again.
    void applyScan(const std::vector<std::string> &names, const std::vector<PortRecord> *records = nullptr);

    std::shared_ptr<PortScanner> scanner_;
    QThread *scan_ = nullptr; // the background scan under way
    PortDiscovery state_;
    QActionGroup *menuGroup_ = nullptr;
    QActionGroup *popupGroup_ = nullptr;
    QObject *statusBar_ = nullptr;
    QString simulatorPort_; // named by RUXS4_QEL_SIMULATOR_PORT when the window started
};

} // namespace qel
