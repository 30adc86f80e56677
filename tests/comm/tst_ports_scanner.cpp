// The platform scan: USB identity from a fake sysfs tree, and named ports (the simulator's).
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "comm/PortScanner.h"

using namespace qel;

namespace {

void WriteFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void Link(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).path());
    QVERIFY(QFile::link(target, link));
}

} // namespace

class TestPortsScanner : public QObject {
    Q_OBJECT
    QTemporaryDir sys_;

private slots:
    // A sysfs tree laid out as the kernel does it for the usual kinds of tty.
    void initTestCase()
    {
        QVERIFY(sys_.isValid());
        const QString s = sys_.path();
        const QString hub = s + "/devices/pci0000:00/0000:00:14.0/usb1";
        WriteFile(hub + "/idVendor", "1d6b\n"); // the root hub must not be mistaken for the device
        WriteFile(hub + "/idProduct", "0002\n");
        WriteFile(hub + "/product", "xHCI Host Controller\n");

        // USB serial driver: tty below the driver's port device below the interface.
        const QString cp = hub + "/1-1";
        WriteFile(cp + "/idVendor", "10c4\n");
        WriteFile(cp + "/idProduct", "ea60\n");
        WriteFile(cp + "/product", "VELOR Dantry RUX series 4\n");
        QDir().mkpath(cp + "/1-1:1.0/ttyUSB0/tty/ttyUSB0");
        Link(cp + "/1-1:1.0/ttyUSB0", cp + "/1-1:1.0/ttyUSB0/tty/ttyUSB0/device");
        Link(cp + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", s + "/class/tty/ttyUSB0");

        // Bridge whose product string the device does not report.
        const QString bare = hub + "/1-3";
        WriteFile(bare + "/idVendor", "10c4\n");
        WriteFile(bare + "/idProduct", "ea60\n");
        QDir().mkpath(bare + "/1-3:1.0/ttyUSB1/tty/ttyUSB1");
        Link(bare + "/1-3:1.0/ttyUSB1", bare + "/1-3:1.0/ttyUSB1/tty/ttyUSB1/device");
        Link(bare + "/1-3:1.0/ttyUSB1/tty/ttyUSB1", s + "/class/tty/ttyUSB1");

        // ACM: the tty's device is the interface itself.
        const QString acm = hub + "/1-2";
        WriteFile(acm + "/idVendor", "2341\n");
        WriteFile(acm + "/idProduct", "0043\n");
        WriteFile(acm + "/product", "Some Board\n");
        QDir().mkpath(acm + "/1-2:1.0/tty/ttyACM0");
        Link(acm + "/1-2:1.0", acm + "/1-2:1.0/tty/ttyACM0/device");
        Link(acm + "/1-2:1.0/tty/ttyACM0", s + "/class/tty/ttyACM0");

        // Built-in UART: no USB device above it.
        const QString uart = s + "/devices/platform/serial8250";
        QDir().mkpath(uart + "/tty/ttyS0");
        Link(uart, uart + "/tty/ttyS0/device");
        Link(uart + "/tty/ttyS0", s + "/class/tty/ttyS0");

        // A virtual tty has no device link at all.
        QDir().mkpath(s + "/devices/virtual/tty/ptmx");
        Link(s + "/devices/virtual/tty/ptmx", s + "/class/tty/ptmx");
    }

    void sysfs_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected"); // "VID:PID product", "VID:PID -" without product, "none"
        QTest::newRow("usb serial module") << "ttyUSB0" << "10c4:ea60 VELOR Dantry RUX series 4";
        QTest::newRow("no product string") << "ttyUSB1" << "10c4:ea60 -";
        QTest::newRow("acm") << "ttyACM0" << "2341:0043 Some Board";
        QTest::newRow("built-in uart") << "ttyS0" << "none";
        QTest::newRow("virtual") << "ptmx" << "none";
        QTest::newRow("absent") << "ttyUSB9" << "none";
        QTest::newRow("path climbing") << "../tty/ttyUSB0" << "none";
    }
    void sysfs()
    {
        QFETCH(QString, port);
        QFETCH(QString, expected);
        const auto info = UsbInfoFromSysfs(sys_.path(), port);
        QString got = QStringLiteral("none");
        if (info)
            got = QString::asprintf("%04x:%04x ", info->VendorId, info->ProductId) +
                  (info->Product ? QString::fromStdString(*info->Product) : QStringLiteral("-"));
        QCOMPARE(got, expected);
    }

    // The simulator's pseudo-terminal is offered as a module while it exists, and with it the
    // window's Get and Send.
    void simulatorPortFromEnvironment()
    {
        QTemporaryDir dir;
        const QString pty = dir.filePath(QStringLiteral("pts7"));
        WriteFile(pty, QByteArray());
        qputenv(SimulatorPortVariable, pty.toLocal8Bit());
        SystemPortScanner scanner; // the named ports come from the environment
        qunsetenv(SimulatorPortVariable);

        PortDiscovery state;
        state.Tick(scanner.PortNames(), [&] { return scanner.Ports(); });
        QVERIFY(std::count(state.ModulePorts().begin(), state.ModulePorts().end(), pty.toStdString()) == 1);
        QVERIFY(state.TransferEnabled());

        // Simulator gone: it leaves the set of ports, and the list is rebuilt without it.
        QVERIFY(QFile::remove(pty));
        QVERIFY(state.Tick(scanner.PortNames(), [&] { return scanner.Ports(); }));
        QVERIFY(std::count(state.ModulePorts().begin(), state.ModulePorts().end(), pty.toStdString()) == 0);
    }

    // Runs last: the command line's ports stay named for the rest of the process.
    void portOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("rest");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("none") << QStringList{"site.qel"} << QStringList{"site.qel"} << QStringList{};
        QTest::newRow("before the file") << QStringList{"--port", "/dev/pts/4", "site.qel"}
                                         << QStringList{"site.qel"} << QStringList{"/dev/pts/4"};
        QTest::newRow("after the file, joined form") << QStringList{"site.qel", "--port=ttyUSB3", "x"}
                                                     << QStringList{"site.qel", "x"}
                                                     << QStringList{"/dev/pts/4", "ttyUSB3"};
        QTest::newRow("missing value") << QStringList{"--port"} << QStringList{}
                                       << QStringList{"/dev/pts/4", "ttyUSB3"};
    }
    void portOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, rest);
        QFETCH(QStringList, named);
        qunsetenv(SimulatorPortVariable);
        QCOMPARE(SystemPortScanner::TakePortOptions(arguments), rest);
        QCOMPARE(SystemPortScanner::NamedPorts(), named);
    }
};

QTEST_GUILESS_MAIN(TestPortsScanner)
#include "tst_ports_scanner.moc"
