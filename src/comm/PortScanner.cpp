/*
 * Collects the serial ports of the running system, both as plain names and as records with USB
 * identity. Ports starts from the Windows device list where there is one, adds what Qt reports,
 * fills in the product string per platform and finally appends named ports that Qt does not list.
 * PortNames does the cheaper half, without looking up USB product strings. Named ports come from
 * an environment variable and from the command line; the latter are kept in one process-wide list,
 * so TakePortOptions or AddNamedPort must run before NamedPorts for them to be included.
 */
#include "comm/PortScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QtGlobal>
#include <algorithm>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>
#endif

namespace qel {

namespace {

QStringList &CommandLinePorts()
{
    // Created at the first call and shared by every caller, which is why a reference is returned:
    // AddNamedPort appends through it.
    static QStringList ports;
    return ports;
}

std::optional<QByteArray> ReadSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Sysfs attributes end in a newline, which trimming removes. The read is capped at 4096 bytes.
    return f.read(4096).trimmed();
}

std::optional<std::uint16_t> ReadHexId(const QString &path)
{
    const auto text = ReadSmallFile(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const uint value = text->toUInt(&ok, 16);
    // The range is checked before narrowing; otherwise 110C4 would be cut down to 10C4 and pass
    // for another ID.
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(value);
}

#ifdef Q_OS_WIN
// The USB devices the bus enumerator knows, each with the COM port its friendly name gives.
// Untested here: it builds only on Windows.
std::optional<std::string> DeviceString(HDEVINFO set, SP_DEVINFO_DATA &dev, const DEVPROPKEY &key)
{
    // Aligned for WCHAR because the bytes are read as wide characters below.
    alignas(WCHAR) BYTE buffer[8192];
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(set, &dev, &key, &type, buffer, sizeof buffer, nullptr, 0) ||
        type != DEVPROP_TYPE_STRING)
        return std::nullopt;
    const auto *text = reinterpret_cast<const wchar_t *>(buffer);
    const std::size_t capacity = sizeof buffer / sizeof(wchar_t);
    std::size_t n = 0;
    // Stops at the terminator or at the end of the buffer, whichever comes first.
    while (n < capacity && text[n])
        ++n;
    return QString::fromWCharArray(text, qsizetype(n)).toStdString();
}

std::vector<PortRecord> UsbDevicesWithPorts()
{
    // DEVPKEY_Device_BusReportedDeviceDesc and DEVPKEY_Device_FriendlyName.
    static const DEVPROPKEY busDescriptionKey = {
        {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
    static const DEVPROPKEY friendlyNameKey = {
        {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

    std::vector<PortRecord> records;
    // No class GUID is given, which DIGCF_ALLCLASSES permits; "USB" limits the set to that
    // enumerator and DIGCF_PRESENT to devices now attached.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return records;
    SP_DEVINFO_DATA dev{};
    // SetupAPI requires the structure size to be set before the first enumeration call.
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        char id[260] = {};
        // The length passed is one short of the zeroed buffer, so the ID stays terminated. A
        // device that fails any step is skipped and the loop goes on to the next.
        if (CM_Get_Device_IDA(dev.DevInst, id, sizeof id - 1, 0) != CR_SUCCESS)
            continue;
        const auto ids = UsbIdsFromInstanceId(id);
        const auto friendly = DeviceString(set, dev, friendlyNameKey);
        if (!ids || !friendly)
            continue;
        const auto port = PortFromFriendlyName(*friendly);
        if (!port)
            continue;
        PortRecord r;
        r.Name = *port;
        r.HasUsbIds = true;
        r.VendorId = ids->VendorId;
        r.ProductId = ids->ProductId;
        // May stay empty. The record is still kept, but IsInterfaceModule then turns it down
        // unless the port is also named by the user.
        r.BusDescription = DeviceString(set, dev, busDescriptionKey);
        r.Description = r.BusDescription ? *r.BusDescription : *friendly;
        records.push_back(std::move(r));
    }
    // The device set must be released by its creator; the skips above use continue, so they still
    // end up here.
    SetupDiDestroyDeviceInfoList(set);
    return records;
}
#endif

bool IsNamed(const QSerialPortInfo &info, const QString &port)
{
    // Accepts the short name as well as the full location, so both ttyUSB0 and /dev/ttyUSB0 match
    // the same port.
    return info.portName() == port || info.systemLocation() == port;
}

} // namespace

std::optional<SysfsUsbInfo> UsbInfoFromSysfs(const QString &sysfsRoot, const QString &portName)
{
    // The name is used as a single path component, so one with a slash or a leading dot is refused
    // before the path is built.
    if (portName.isEmpty() || portName.contains(QLatin1Char('/')) || portName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    // Resolving the links turns the class entry into the real device path, whose parent
    // directories can then be climbed. The result is empty when the path does not exist.
    QString dir = QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + portName +
                            QStringLiteral("/device")).canonicalFilePath();
    if (root.isEmpty() || dir.isEmpty())
        return std::nullopt;
    // A USB serial driver's tty sits below its USB interface (ttyUSB0 under 1-1:1.0), an
    // ACM tty is the interface itself; the device with the IDs is the next level up.
    for (int level = 0; level < 4 && dir.startsWith(root + QLatin1Char('/')); ++level) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            const auto vid = ReadHexId(dir + QStringLiteral("/idVendor"));
            const auto pid = ReadHexId(dir + QStringLiteral("/idProduct"));
            // The device has been found at this level, so an unreadable ID ends the search instead
            // of continuing with the hub above it.
            if (!vid || !pid)
                return std::nullopt;
            SysfsUsbInfo info{*vid, *pid, std::nullopt};
            // A missing product string is no failure: the IDs are returned and Product stays
            // empty.
            if (const auto product = ReadSmallFile(dir + QStringLiteral("/product")))
                info.Product = QString::fromUtf8(*product).toStdString();
            return info;
        }
        dir = QFileInfo(dir).path();
    }
    return std::nullopt;
}

SystemPortScanner::SystemPortScanner(QStringList namedPorts, QString sysfsRoot)
    : namedPorts_(std::move(namedPorts)), sysfsRoot_(std::move(sysfsRoot))
{
}

QStringList SystemPortScanner::NamedPorts()
{
    QStringList ports;
    // The simulator goes first, followed by the command-line ports in the order given, with
    // repeats left out.
    const QString simulator = qEnvironmentVariable(SimulatorPortVariable).trimmed();
    if (!simulator.isEmpty())
        ports << simulator;
    for (const QString &p : CommandLinePorts())
        if (!ports.contains(p))
            ports << p;
    return ports;
}

void SystemPortScanner::AddNamedPort(const QString &port)
{
    if (!port.isEmpty() && !CommandLinePorts().contains(port))
        CommandLinePorts() << port;
}

QStringList SystemPortScanner::TakePortOptions(const QStringList &arguments)
{
    static const QString option = QStringLiteral("--port");
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == option) {
            // The following argument is consumed along with the option. A trailing --port without
            // a value is dropped.
            if (i + 1 < arguments.size())
                AddNamedPort(arguments[++i]);
        } else if (a.startsWith(option + QLatin1Char('='))) {
            // The extra 1 skips the equals sign. "--port=" yields an empty name, which
            // AddNamedPort ignores.
            AddNamedPort(a.mid(option.size() + 1));
        } else {
            rest << a;
        }
    }
    return rest;
}

bool SystemPortScanner::IsPresent(const QString &port)
{
    if (port.isEmpty())
        return false;
    const auto infos = QSerialPortInfo::availablePorts();
    // The file test covers ports Qt does not enumerate, such as a pseudo-terminal under /dev/pts.
    return std::any_of(infos.begin(), infos.end(), [&](const QSerialPortInfo &i) { return IsNamed(i, port); }) ||
           QFileInfo::exists(port);
}

std::vector<std::string> SystemPortScanner::PortNames()
{
    std::vector<std::string> names;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const auto &info : infos)
        names.push_back(info.portName().toStdString());
    for (const QString &p : namedPorts_) {
        const bool listed = std::any_of(infos.begin(), infos.end(),
                                        [&](const QSerialPortInfo &i) { return IsNamed(i, p); });
        // A port Qt already lists under either of its names is not added again, and a named port
        // that does not exist is left out until it appears.
        if (!listed && QFileInfo::exists(p))
            names.push_back(p.toStdString());
    }
    return names;
}

std::vector<PortRecord> SystemPortScanner::Ports()
{
    std::vector<PortRecord> records;
#ifdef Q_OS_WIN
    // These records go in first because they carry the product string; the loop below adds only
    // names not yet among them.
    records = UsbDevicesWithPorts();
#endif
    const auto infos = QSerialPortInfo::availablePorts();
    for (const auto &info : infos) {
        const std::string name = info.portName().toStdString();
        auto known = std::find_if(records.begin(), records.end(),
                                  [&](const PortRecord &r) { return r.Name == name; });
        if (known == records.end()) {
            PortRecord r;
            r.Name = name;
            r.HasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
            r.VendorId = info.vendorIdentifier();
            r.ProductId = info.productIdentifier();
            r.Description = info.description().toStdString();
#ifdef Q_OS_LINUX
            if (r.HasUsbIds) {
                const auto usb = UsbInfoFromSysfs(sysfsRoot_, info.portName());
                // The sysfs product string is taken only when its IDs agree with those Qt reported
                // for the same port.
                if (usb && usb->VendorId == r.VendorId && usb->ProductId == r.ProductId) {
                    r.BusDescription = usb->Product;
                    if (usb->Product)
                        r.Description = *usb->Product;
                }
            }
#elif defined(Q_OS_MACOS)
            // The description Qt reads there is the device's USB product string.
            if (r.HasUsbIds && !info.description().isEmpty())
                r.BusDescription = r.Description;
#endif
            records.push_back(std::move(r));
            // push_back may reallocate the vector and invalidate known, so it is pointed at the
            // new last record before the loop below uses it.
            known = records.end() - 1;
        }
        // A named port that Qt lists gets its existing record marked, not a second one.
        for (const QString &p : namedPorts_)
            if (IsNamed(info, p))
                known->AlwaysOffered = true;
    }
    for (const QString &p : namedPorts_) {
        const bool listed = std::any_of(infos.begin(), infos.end(),
                                        [&](const QSerialPortInfo &i) { return IsNamed(i, p); });
        // The same condition as in PortNames, so a named port outside Qt's list appears in both
        // results or in neither.
        if (listed || !QFileInfo::exists(p))
            continue;
        PortRecord r;
        r.Name = p.toStdString();
        // Without USB IDs this flag is the only thing that lets the record through
        // IsInterfaceModule.
        r.AlwaysOffered = true;
        r.Description = "named port";
        records.push_back(std::move(r));
    }
    return records;
}

} // namespace qel
