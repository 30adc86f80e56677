#pragma once
// The platform side of interface-module discovery: which serial ports exist, and for each
// USB one its vendor and product ID and the product string the device reports on the bus.
//
// Ports from QSerialPortInfo. The product string comes from sysfs on Linux (the "product"
// file of the USB device above the tty), from SetupAPI on Windows (the bus-reported device
// description) and from the USB product name Qt reports on macOS.
//
// Named ports: the environment variable RUXS4_QEL_SIMULATOR_PORT and the window's
// "--port PATH" option name a port that is offered as an interface module whatever it is,
// for as long as it exists: the decoder simulator's pseudo-terminal (so Get and Send work
// with no hardware), or an adapter the module filter does not know.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "comm/PortDiscovery.h"

namespace qel {

inline constexpr char SimulatorPortVariable[] = "RUXS4_QEL_SIMULATOR_PORT";

class PortScanner {
public:
    virtual ~PortScanner() = default;
    // Names of every serial port present now; asked every tick, so kept cheap.
    virtual std::vector<std::string> PortNames() = 0;
    // Every serial port with what is known of its device; asked when the names change.
    virtual std::vector<PortRecord> Ports() = 0;
};

class SystemPortScanner : public PortScanner {
public:
    // namedPorts: offered as modules while present (a path that exists, or a listed port).
    explicit SystemPortScanner(QStringList namedPorts = NamedPorts(),
                               QString sysfsRoot = QStringLiteral("/sys"));
    std::vector<std::string> PortNames() override;
    std::vector<PortRecord> Ports() override;

    // The ports named by the environment and by AddNamedPort.
    static QStringList NamedPorts();
    // For the window's command line, before the main window is built.
    static void AddNamedPort(const QString &port);
    // Takes every "--port PATH" and "--port=PATH" out of the window's arguments and names
    // those ports; what is left keeps its order (the first is the settings file to load).
    static QStringList TakePortOptions(const QStringList &arguments);
    // Whether a named port is there now: a port the system lists (by name, as "COM3", or by
    // its device path) or a path that exists. A Windows COM port is no file, so only the
    // system's list can vouch for it.
    static bool IsPresent(const QString &port);

private:
    QStringList namedPorts_;
    QString sysfsRoot_;
};

// The USB vendor ID, product ID and product string of the device a tty belongs to, read
// under a sysfs root ("/sys"): <root>/class/tty/<port>/device, then up through the USB
// interface to the device directory that holds idVendor, idProduct and product.
struct SysfsUsbInfo {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::optional<std::string> Product; // none when the device reports no product string
};
std::optional<SysfsUsbInfo> UsbInfoFromSysfs(const QString &sysfsRoot, const QString &portName);

} // namespace qel
