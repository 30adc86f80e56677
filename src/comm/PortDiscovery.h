#pragma once
// Which serial ports belong to RUX series 4 interface modules, and which one is selected.
// Everything here is a decision over values: the platform scan that produces the device
// records lives in PortScanner, the menus and the timer in PortSelector.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Panel 0 while no interface module is present, so that the greyed Get and Send buttons
// and the empty ComPort menu are explained.
inline constexpr char NoModuleStatusText[] = "No interface module found: plug in the RUX series 4 module";

// The USB identity the module reports (a CP2102N bridge, programmed or factory-fresh).
inline constexpr std::uint16_t ModuleVendorId = 0x10C4;
inline constexpr std::uint16_t ModuleProductId = 0xEA60;
inline constexpr std::string_view ModuleDescriptions[] = {
    "VELOR Dantry RUX series 4",
    "CP2102N USB to UART Bridge Controller",
};

// One serial port as the platform scan sees it.
struct PortRecord {
    std::string Name;                          // the platform's own name: COM12, ttyUSB0, /dev/pts/3
    bool HasUsbIds = false;                    // a USB device with vendor and product ID
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::optional<std::string> BusDescription; // the USB product string, when it could be read
    bool AlwaysOffered = false;                // named by the user (simulator, unknown adapter)
    std::string Description;                   // what the system calls the port, for listings
};

// A present USB device carrying the module's IDs and one of its two product strings.
bool IsInterfaceModule(const PortRecord &record);

// The number at the end of a port name (COM12 -> 12, ttyUSB0 -> 0); 0 when there is none.
std::uint64_t PortNumber(std::string_view name);
// Port order: by number, then by name so that ttyACM0 and ttyUSB0 keep a fixed order.
bool PortNameLess(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b.
int ComPortNameCompare(std::string_view a, std::string_view b);

// The names sorted, each followed by "_": COM1_COM3_. A rescan happens only when it changes.
std::string PortSignature(std::vector<std::string> names);

// The module ports among the records, sorted by number, each name once.
std::vector<std::string> InterfaceModulePorts(const std::vector<PortRecord> &records);

// Menu caption with the access key on the port number ("COM&12", "ttyUSB&0"); any "&" of
// the name itself is doubled so that it shows as it is.
std::string PortMenuCaption(std::string_view name);
// The hint of a port's menu items.
std::string PortMenuHint(std::string_view name);

// Windows device data: vendor and product ID from a device instance ID such as
// "USB\VID_10C4&PID_EA60\0001" (each 0 when its four characters are not hexadecimal);
// nothing when either part is missing.
struct UsbIds {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};
std::optional<UsbIds> UsbIdsFromInstanceId(std::string_view instanceId);
// The COM port named in a friendly name "... (COM12)"; nothing without "(COM". Up to ten
// characters after "(COM" are read up to the first ")"; anything else there than a decimal
// number, or no ")" among them, gives COM1.
std::optional<std::string> PortFromFriendlyName(std::string_view friendlyName);

// The port state behind the ComPort menus, status-bar panel 1 and the six Get/Send buttons.
class PortDiscovery {
public:
    explicit PortDiscovery(std::string initialPort = {});

    // One tick of the port timer. allPorts: the names of every serial port now present.
    // scan is asked for the device records only when that set differs from the last tick's
    // (the first tick always scans). Returns true when the module list was rebuilt; the
    // selection then stays if its port is still a module port, else moves to the first one
    // (or to none).
    bool Tick(const std::vector<std::string> &allPorts,
              const std::function<std::vector<PortRecord>()> &scan);

    // A menu choice: only a listed module port can be selected. Returns false otherwise.
    bool Select(const std::string &port);

    const std::vector<std::string> &ModulePorts() const { return modules_; }
    const std::string &SelectedPort() const { return selected_; }
    // Position of the selected port in the module list, -1 when it is not there.
    int SelectedIndex() const;
    // Get and Send need a module to talk through.
    bool TransferEnabled() const { return !modules_.empty(); }

    // Panel 1 of the status bar: the selected port, or the open port with " - Connected".
    void SetOpenPort(std::string port) { open_ = std::move(port); }
    void ClearOpenPort() { open_.clear(); }
    std::string PanelText() const;
    // The set of ports the last tick saw (none before the first): a scan made elsewhere asks
    // for the device records only when its ports differ from these.
    const std::optional<std::string> &LastSignature() const { return signature_; }

private:
    std::optional<std::string> signature_; // none until the first tick
    std::vector<std::string> modules_;
    std::string selected_;
    std::string open_;
};

} // namespace qel
