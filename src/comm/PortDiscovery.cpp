/*
 * Decides which serial ports are interface modules, keeps them in a fixed order and tracks the
 * selected one. Tick is the entry point: it condenses the present port names into a signature, and
 * only when that differs does it call the scan, filter the records through IsInterfaceModule and
 * repair the selection. Select, SelectedIndex and PanelText work on the state Tick leaves behind,
 * so no port can be selected before the first Tick has found one. The free functions hold no state
 * and cover ordering, menu texts and the parsing of Windows device strings.
 */
#include "comm/PortDiscovery.h"

#include <algorithm>
#include <limits>

namespace qel {

bool IsInterfaceModule(const PortRecord &record)
{
    // A port the user named skips the USB checks, since a simulator has no IDs to compare.
    if (record.AlwaysOffered)
        return true;
    if (!record.HasUsbIds || record.VendorId != ModuleVendorId ||
        record.ProductId != ModuleProductId || !record.BusDescription)
        return false;
    // The bridge's IDs are shared by every CP2102N adapter; the product string tells ours apart.
    return std::find(std::begin(ModuleDescriptions), std::end(ModuleDescriptions),
                     *record.BusDescription) != std::end(ModuleDescriptions);
}

std::uint64_t PortNumber(std::string_view name)
{
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t n = 0;
    for (std::size_t i = start; i < name.size(); ++i) {
        const unsigned digit = unsigned(name[i] - '0');
        // The test runs before the multiplication, so n never wraps. Once n is at max it stays
        // there for the remaining digits.
        n = n > (max - digit) / 10 ? max : n * 10 + digit; // absurd lengths saturate
    }
    return n;
}

int ComPortNameCompare(std::string_view a, std::string_view b)
{
    const std::uint64_t na = PortNumber(a), nb = PortNumber(b);
    if (na != nb)
        return na < nb ? -1 : 1;
    // COM1 and COM01 share a number and are told apart here. Only identical names compare as 0,
    // which the duplicate removal in InterfaceModulePorts relies on.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool PortNameLess(std::string_view a, std::string_view b) { return ComPortNameCompare(a, b) < 0; }

std::string PortSignature(std::vector<std::string> names)
{
    // Sorting makes the signature independent of the order in which the system lists the ports, so
    // a mere reordering causes no rescan.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return PortNameLess(a, b); });
    std::string signature;
    for (const auto &n : names)
        signature += n + '_';
    return signature;
}

std::vector<std::string> InterfaceModulePorts(const std::vector<PortRecord> &records)
{
    std::vector<std::string> ports;
    for (const auto &r : records)
        if (!r.Name.empty() && IsInterfaceModule(r))
            ports.push_back(r.Name);
    std::sort(ports.begin(), ports.end(),
              [](const std::string &a, const std::string &b) { return PortNameLess(a, b); });
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::string PortMenuCaption(std::string_view name)
{
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    std::string caption;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // For COM12 digits is 3 and the mark lands before the 1. Without a trailing number digits
        // equals the length, and no access key is added.
        if (i == digits)
            caption += '&';
        caption += name[i];
        if (name[i] == '&')
            caption += '&';
    }
    return caption;
}

std::string PortMenuHint(std::string_view name)
{
    return "Sets communications port to use to " + std::string(name);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint16_t> IdAfter(std::string_view id, std::string_view tag)
{
    const std::size_t at = id.find(tag);
    if (at == std::string_view::npos)
        return std::nullopt;
    // At most four characters are taken, so the value built below fits 16 bits.
    const std::string_view digits = id.substr(at + tag.size(), 4);
    if (digits.empty())
        return std::uint16_t(0);
    unsigned value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::uint16_t(0);
        value = value * 16 + unsigned(d);
    }
    return std::uint16_t(value);
}

} // namespace

std::optional<UsbIds> UsbIdsFromInstanceId(std::string_view instanceId)
{
    const auto vid = IdAfter(instanceId, "VID_");
    const auto pid = IdAfter(instanceId, "PID_");
    if (!vid || !pid)
        return std::nullopt;
    return UsbIds{*vid, *pid};
}

std::optional<std::string> PortFromFriendlyName(std::string_view friendlyName)
{
    static constexpr std::string_view tag = "(COM";
    const std::size_t at = friendlyName.find(tag);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view window = friendlyName.substr(at + tag.size(), 10);
    const std::size_t close = window.find(')');
    int n = 1;
    // For "(COM12)" the window starts with "12)", close is 2 and n becomes 12. With "(COM)" close
    // is 0 and n stays 1.
    if (close != std::string_view::npos && close > 0) {
        const std::string_view digits = window.substr(0, close);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            n = 0;
            for (char c : digits) // at most nine digits: fits
                n = n * 10 + (c - '0');
        }
    }
    return "COM" + std::to_string(n);
}

PortDiscovery::PortDiscovery(std::string initialPort) : selected_(std::move(initialPort)) {}

bool PortDiscovery::Tick(const std::vector<std::string> &allPorts,
                         const std::function<std::vector<PortRecord>()> &scan)
{
    std::string signature = PortSignature(allPorts);
    // An unset signature differs from an empty one, so the first tick scans even when no port is
    // present.
    if (signature_ && *signature_ == signature)
        return false;
    signature_ = std::move(signature);
    modules_ = InterfaceModulePorts(scan ? scan() : std::vector<PortRecord>{});
    // The initial port given to the constructor is tested here too: it survives the first tick
    // only if it is a module port.
    if (std::find(modules_.begin(), modules_.end(), selected_) == modules_.end())
        selected_ = modules_.empty() ? std::string() : modules_.front();
    return true;
}

bool PortDiscovery::Select(const std::string &port)
{
    if (std::find(modules_.begin(), modules_.end(), port) == modules_.end())
        return false;
    selected_ = port;
    return true;
}

int PortDiscovery::SelectedIndex() const
{
    const auto it = std::find(modules_.begin(), modules_.end(), selected_);
    return it == modules_.end() ? -1 : int(it - modules_.begin());
}

std::string PortDiscovery::PanelText() const
{
    return open_.empty() ? selected_ : open_ + " - Connected";
}

} // namespace qel
