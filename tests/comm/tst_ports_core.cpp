// Interface-module recognition, port ordering and the selection rules of the port timer.
#include <QtTest>

#include "comm/PortDiscovery.h"

using namespace qel;

namespace {

// "COM4*" a module (the module's IDs and product string), "COM4" some other serial port.
std::vector<PortRecord> Records(const QString &present)
{
    // The order of the text is kept, so a test can hand over an unsorted scan. Empty parts are
    // skipped, so "" gives no records at all.
    std::vector<PortRecord> records;
    for (QString name : present.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        PortRecord r;
        r.HasUsbIds = true;
        if (name.endsWith(QLatin1Char('*'))) {
            name.chop(1);
            r.VendorId = ModuleVendorId;
            r.ProductId = ModuleProductId;
            r.BusDescription = std::string(ModuleDescriptions[0]);
        } else {
            // These records carry USB IDs too, so what keeps them out of the module list is that
            // the values differ, not that they are lacking.
            r.VendorId = 0x0403;
            r.ProductId = 0x6001;
            r.BusDescription = "FT232R USB UART";
        }
        r.Name = name.toStdString();
        records.push_back(r);
    }
    return records;
}

// Keeps the order of the records. The tick tests pass this list as the ports present and return
// the same records from the scan, so the two agree.
std::vector<std::string> Names(const std::vector<PortRecord> &records)
{
    std::vector<std::string> names;
    for (const auto &r : records)
        names.push_back(r.Name);
    return names;
}

// No comma follows the last name and an empty list gives "", unlike the signature, which ends each
// name with an underscore.
QString Join(const std::vector<std::string> &names)
{
    QStringList out;
    for (const auto &n : names)
        out << QString::fromStdString(n);
    return out.join(QLatin1Char(','));
}

// A missing vid makes a device without USB IDs: HasUsbIds is false and VendorId falls back to 0.
// With named set, the port is marked as offered whatever its identity.
PortRecord Device(std::optional<std::uint16_t> vid, std::uint16_t pid,
                  std::optional<std::string> description, bool named = false)
{
    PortRecord r;
    r.Name = "COM3";
    r.HasUsbIds = vid.has_value();
    r.VendorId = vid.value_or(0);
    r.ProductId = pid;
    r.BusDescription = std::move(description);
    r.AlwaysOffered = named;
    return r;
}

} // namespace

// Needed for PortRecord to serve as a test data column. The macro has to stand at global scope,
// hence the qualified name and its place after the anonymous namespace.
Q_DECLARE_METATYPE(qel::PortRecord)

class TestPortsCore : public QObject {
    Q_OBJECT
private slots:
    void recognition_data()
    {
        QTest::addColumn<PortRecord>("device");
        QTest::addColumn<bool>("module");
        // Both strings are accepted with the IDs 10C4:EA60. Most rows below depart from such a
        // device in one point, so a failing row names the part of the match that broke.
        const std::string rux = "VELOR Dantry RUX series 4";
        const std::string bridge = "CP2102N USB to UART Bridge Controller";
        QTest::newRow("programmed module") << Device(0x10C4, 0xEA60, rux) << true;
        QTest::newRow("factory bridge string") << Device(0x10C4, 0xEA60, bridge) << true;
        QTest::newRow("other CP210x product") << Device(0x10C4, 0xEA60, std::string("CP2102 USB to UART Bridge Controller")) << false;
        QTest::newRow("case differs") << Device(0x10C4, 0xEA60, std::string("velor dantry rux series 4")) << false;
        QTest::newRow("trailing space") << Device(0x10C4, 0xEA60, rux + " ") << false;
        QTest::newRow("description unreadable") << Device(0x10C4, 0xEA60, std::nullopt) << false;
        QTest::newRow("other vendor") << Device(0x0403, 0xEA60, rux) << false;
        QTest::newRow("other product") << Device(0x10C4, 0xEA70, rux) << false;
        QTest::newRow("not USB") << Device(std::nullopt, 0, std::nullopt) << false;
        // The same device as in the row above, without IDs or description, except for the flag:
        // AlwaysOffered alone is enough.
        QTest::newRow("named port") << Device(std::nullopt, 0, std::nullopt, true) << true;
    }
    void recognition()
    {
        QFETCH(PortRecord, device);
        QFETCH(bool, module);
        QCOMPARE(IsInterfaceModule(device), module);
        // The list function has to agree with the single check: a list of one device yields one
        // port or none.
        QCOMPARE(InterfaceModulePorts({device}).size(), std::size_t(module ? 1 : 0));
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("signature");
        // Sorted as text this would be COM1, COM10, COM2. Each name in the signature is followed
        // by an underscore, the last one included.
        QTest::newRow("by number, not text") << "COM10 COM2 COM1" << "COM1_COM2_COM10_";
        QTest::newRow("linux names") << "ttyUSB10 ttyS0 ttyUSB2" << "ttyS0_ttyUSB2_ttyUSB10_";
        // Both end in 0, so the names themselves decide and ttyACM0 comes first.
        QTest::newRow("same number by name") << "ttyUSB0 ttyACM0" << "ttyACM0_ttyUSB0_";
        QTest::newRow("no number sorts as 0") << "COM3 rfcomm" << "rfcomm_COM3_";
        // The number is too large for a built-in integer type. It has to stay at the top of the
        // range and sort after 5, not wrap round to a small or negative value.
        QTest::newRow("absurd number saturates") << "COM99999999999999999999999 COM5"
                                                 << "COM5_COM99999999999999999999999_";
        QTest::newRow("none") << "" << "";
    }
    void ordering()
    {
        QFETCH(QString, ports);
        QFETCH(QString, signature);
        // Names keeps the order of the row, so the sorting seen here is done by PortSignature
        // itself.
        QCOMPARE(QString::fromStdString(PortSignature(Names(Records(ports)))), signature);
    }

    void moduleList()
    {
        // Sorted and each port once, whatever order the scan found them in.
        PortRecord named;
        named.Name = "COM2";
        named.AlwaysOffered = true;
        auto records = Records(QStringLiteral("COM10* COM7 COM2* COM3*"));
        records.push_back(named);
        // COM2 is in the records twice, once through its module IDs and once as a named port, yet
        // is listed once. COM7 drops out because its IDs belong to another device.
        QCOMPARE(Join(InterfaceModulePorts(records)), QStringLiteral("COM2,COM3,COM10"));
        // For unequal names only the sign of the result is promised, so the tests must not compare
        // with -1 or 1.
        QVERIFY(ComPortNameCompare("COM2", "COM10") < 0);
        QVERIFY(ComPortNameCompare("COM10", "COM2") > 0);
        QCOMPARE(ComPortNameCompare("COM4", "COM4"), 0);
    }

    void menuTexts_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("caption");
        // In Qt menu texts "&" makes the next character the access key. It goes before the first
        // digit of the trailing number, so COM12 is reached with 1.
        QTest::newRow("COM12") << "COM12" << "COM&12";
        QTest::newRow("COM3") << "COM3" << "COM&3";
        QTest::newRow("ttyUSB0") << "ttyUSB0" << "ttyUSB&0";
        QTest::newRow("pty path") << "/dev/pts/17" << "/dev/pts/&17";
        // A "&" that belongs to the name is doubled so that the menu shows it as a plain
        // character; the single one before the 2 is the access key.
        QTest::newRow("ampersand kept") << "a&b2" << "a&&b&2";
        QTest::newRow("no number") << "/tmp/sim" << "/tmp/sim";
    }
    void menuTexts()
    {
        QFETCH(QString, port);
        QFETCH(QString, caption);
        QCOMPARE(QString::fromStdString(PortMenuCaption(port.toStdString())), caption);
        // The hint takes the port name as it is, without the access-key marks of the caption.
        QCOMPARE(QString::fromStdString(PortMenuHint(port.toStdString())),
                 QStringLiteral("Sets communications port to use to ") + port);
    }

    void instanceIds_data()
    {
        QTest::addColumn<QString>("instanceId");
        QTest::addColumn<int>("vid"); // -1: no IDs
        QTest::addColumn<int>("pid");
        QTest::newRow("module") << "USB\\VID_10C4&PID_EA60\\0001" << 0x10C4 << 0xEA60;
        QTest::newRow("lower case hex") << "USB\\VID_10c4&PID_ea60\\5&1" << 0x10C4 << 0xEA60;
        // A field that is present but not hexadecimal reads as 0 and the other field is still
        // used. The IDs therefore exist, and vid is 0 here, not -1.
        QTest::newRow("not hex") << "USB\\VID_10G4&PID_EA60\\1" << 0 << 0xEA60;
        QTest::newRow("no PID") << "USB\\VID_10C4\\1" << -1 << -1;
        QTest::newRow("root hub") << "USB\\ROOT_HUB30\\4&1" << -1 << -1;
        // The text ends after two digits of the product ID, and those two are read as they stand:
        // 0xEA.
        QTest::newRow("cut short") << "USB\\VID_10C4&PID_EA" << 0x10C4 << 0xEA;
    }
    void instanceIds()
    {
        QFETCH(QString, instanceId);
        QFETCH(int, vid);
        QFETCH(int, pid);
        const auto ids = UsbIdsFromInstanceId(instanceId.toStdString());
        // A vid of 0 still means that IDs were found; only -1 asks for an empty result, and then
        // there are no values to compare.
        QCOMPARE(ids.has_value(), vid >= 0);
        if (ids) {
            QCOMPARE(int(ids->VendorId), vid);
            QCOMPARE(int(ids->ProductId), pid);
        }
    }

    void friendlyName_data()
    {
        QTest::addColumn<QString>("friendlyName");
        QTest::addColumn<QString>("port"); // empty: no port
        QTest::newRow("COM12") << "RUX series 4 (COM12)" << "COM12";
        // The digits are read as a number and written back, which drops the zeros.
        QTest::newRow("leading zeros") << "Bridge (COM007)" << "COM7";
        // Once "(COM" is found, a number that cannot be read gives COM1 instead of no port. This
        // row and the three after it reach that fallback in different ways.
        QTest::newRow("no closing bracket") << "Bridge (COM12" << "COM1";
        QTest::newRow("bracket beyond ten") << "Bridge (COM12345678901)" << "COM1";
        QTest::newRow("not a number") << "Bridge (COMx)" << "COM1";
        QTest::newRow("empty number") << "Bridge (COM)" << "COM1";
        // Without "(COM" in the text there is no port, and the fallback to COM1 must not apply.
        QTest::newRow("no port") << "USB Composite Device" << "";
        QTest::newRow("parallel port") << "Printer Port (LPT1)" << "";
    }
    void friendlyName()
    {
        QFETCH(QString, friendlyName);
        QFETCH(QString, port);
        const auto got = PortFromFriendlyName(friendlyName.toStdString());
        // No port becomes a null QString, which compares equal to the empty text in the table.
        QCOMPARE(got ? QString::fromStdString(*got) : QString(), port);
    }

    // Each step is either the ports present at a tick ("COM3* COM7": COM3 a module) or a menu
    // choice ("@COM7"). Each result: "+" rescanned / "-" not, or for a choice "=" taken /
    // "!" refused; then the selected port, "|", the module ports.
    void ticks_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("results");
        // The initial port is present but is not a module, so it is not kept: the result after the
        // "+" has no selection and no modules.
        QTest::newRow("no module, other ports")
            << "COM1" << QStringList{"COM1 COM2"} << QStringList{"+|"};
        // The first tick counts as a change even when the set is empty, hence "+" and not "-".
        QTest::newRow("no serial ports at all")
            << "COM1" << QStringList{""} << QStringList{"+|"};
        QTest::newRow("initial port is a module")
            << "COM1" << QStringList{"COM2* COM1*"} << QStringList{"+COM1|COM1,COM2"};
        QTest::newRow("unchanged set, no rescan")
            << "" << QStringList{"COM4*", "COM4*"} << QStringList{"+COM4|COM4", "-COM4|COM4"};
        QTest::newRow("module plugged in")
            << "" << QStringList{"COM1", "COM1 COM4*"} << QStringList{"+|", "+COM4|COM4"};
        QTest::newRow("sorted, first selected")
            << "" << QStringList{"COM10* COM2*"} << QStringList{"+COM2|COM2,COM10"};
        QTest::newRow("chosen port unplugged")
            << "" << QStringList{"COM3* COM7*", "@COM7", "COM3*"}
            << QStringList{"+COM3|COM3,COM7", "=COM7|COM3,COM7", "+COM3|COM3"};
        // COM9 is no module, but it changes the set of ports, so the third step rescans; the
        // module list and the choice of COM5 stay as they were. In the last step COM2 goes and
        // COM5 is still kept.
        QTest::newRow("chosen port survives other changes")
            << "" << QStringList{"COM2* COM5*", "@COM5", "COM2* COM5* COM9", "COM5*"}
            << QStringList{"+COM2|COM2,COM5", "=COM5|COM2,COM5", "+COM5|COM2,COM5", "+COM5|COM5"};
        QTest::newRow("last module unplugged, then back")
            << "" << QStringList{"COM3*", "COM1", "COM1 COM3*"}
            << QStringList{"+COM3|COM3", "+|", "+COM3|COM3"};
        // "@" alone tries to choose an empty name. Both choices are refused and leave COM3
        // selected.
        QTest::newRow("other serial port cannot be chosen")
            << "" << QStringList{"COM1 COM3*", "@COM1", "@"}
            << QStringList{"+COM3|COM3", "!COM3|COM3", "!COM3|COM3"};
        QTest::newRow("linux names")
            << "" << QStringList{"ttyS0 ttyUSB1* ttyUSB0*", "@ttyUSB1"}
            << QStringList{"+ttyUSB0|ttyUSB0,ttyUSB1", "=ttyUSB1|ttyUSB0,ttyUSB1"};
    }
    void ticks()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, results);
        // The loop indexes results by the step number, so the lengths have to agree before it
        // starts.
        QCOMPARE(steps.size(), results.size());
        PortDiscovery state(initial.toStdString());
        for (int i = 0; i < steps.size(); ++i) {
            QString result;
            if (steps[i].startsWith(QLatin1Char('@'))) {
                result = state.Select(steps[i].mid(1).toStdString()) ? "=" : "!";
            } else {
                const auto records = Records(steps[i]);
                int scans = 0;
                const bool rebuilt = state.Tick(Names(records), [&] { ++scans; return records; });
                // The scan callback runs once when Tick reports a rebuild and not at all
                // otherwise. This keeps the costly device scan out of ticks where nothing changed.
                QCOMPARE(scans, rebuilt ? 1 : 0);
                result = rebuilt ? "+" : "-";
            }
            result += QString::fromStdString(state.SelectedPort()) + "|" + Join(state.ModulePorts());
            QCOMPARE(result, results[i]);
            QCOMPARE(state.TransferEnabled(), !state.ModulePorts().empty());
            // A negative index stands for no selection, and then the selected name must be empty.
            // Otherwise the index has to point at that name in the sorted module list.
            const int index = state.SelectedIndex();
            QCOMPARE(index < 0 ? std::string() : state.ModulePorts()[index], state.SelectedPort());
        }
    }

    void panelText()
    {
        PortDiscovery state;
        auto records = Records(QStringLiteral("COM3* COM8*"));
        state.Tick(Names(records), [&] { return records; });
        QCOMPARE(QString::fromStdString(state.PanelText()), QStringLiteral("COM3"));
        // The open port is recorded apart from the selection, which is why the two can differ
        // further down.
        state.SetOpenPort(state.SelectedPort());
        QCOMPARE(QString::fromStdString(state.PanelText()), QStringLiteral("COM3 - Connected"));
        // Unplugged mid-exchange: the selection moves on, the panel still names the open port.
        records = Records(QStringLiteral("COM8*"));
        state.Tick(Names(records), [&] { return records; });
        QCOMPARE(QString::fromStdString(state.PanelText()), QStringLiteral("COM3 - Connected"));
        // With the open port cleared the panel falls back to the selection, which the last tick
        // had already moved to COM8.
        state.ClearOpenPort();
        QCOMPARE(QString::fromStdString(state.PanelText()), QStringLiteral("COM8"));
    }
};

// No application object is created: the tests call plain functions and feed PortDiscovery by hand,
// so no event loop is needed.
QTEST_APPLESS_MAIN(TestPortsCore)
#include "tst_ports_core.moc"
