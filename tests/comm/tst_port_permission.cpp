// A port this user may not open says so in status-bar panel 0 and points at the help topic;
// a port that is merely held elsewhere does not. The window runs in a child process of this
// test under an unprivileged user (root opens any device), against a real pseudo-terminal.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/StatusBarWidget.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "comm/SerialPortLink.h"
#include "comm/TransferCommands.h"

using namespace qel;

namespace {

constexpr char ChildVariable[] = "QEL_PERMISSION_CHILD";
constexpr uid_t Nobody = 65534;

// The child: a window whose only port is the simulator variable's, one command on it; prints
// panel 0 and the message titles after it.
int RunChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWindow w;
    w.Transfer->Ports->CheckPortTimerTimer();
    QStringList titles;
    SetMessageDialogResponder([&titles](TMessageForm &f) {
        titles << f.windowTitle();
        f.button(1)->click();
    });
    const QString command = qEnvironmentVariable(ChildVariable);
    if (command == QLatin1String("bulk"))
        w.BulkAddMenuItem->trigger();
    else if (auto *button = w.findChild<QPushButton *>(command); button && button->isEnabled())
        button->click();
    else
        return 3;
    std::printf("%s\n%s\n", qPrintable(w.StatusBar->panelText(0)), qPrintable(titles.join('|')));
    return 0;
}

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

class TestPortPermission : public QObject {
    Q_OBJECT
private slots:
    void panelZeroNamesTheCause_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("port");  // "denied": no access for the user; "held": in use
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pointsToHelp");
        QTest::newRow("Get, denied") << "GetButton" << "denied" << "Communication Error" << true;
        QTest::newRow("Send, denied") << "SendUsersButton" << "denied" << "Communications Error" << true;
        QTest::newRow("Bulk Add, denied") << "bulk" << "denied" << "Communications Error" << true;
        QTest::newRow("Get, held elsewhere") << "GetButton" << "held" << "Communication Error" << false;
        QTest::newRow("Bulk Add, held elsewhere") << "bulk" << "held" << "Communications Error" << false;
    }

    void panelZeroNamesTheCause()
    {
        QFETCH(QString, command);
        QFETCH(QString, port);
        QFETCH(QString, title);
        QFETCH(bool, pointsToHelp);
        const bool root = ::geteuid() == 0;

        Pty pty;
        pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(pty.master >= 0);
        QVERIFY(::grantpt(pty.master) == 0 && ::unlockpt(pty.master) == 0);
        pty.path = QString::fromLocal8Bit(::ptsname(pty.master));
        if (port == QLatin1String("denied")) {
            // Root's own device with no rights for others, or (not root) none for anyone.
            QVERIFY(::chmod(pty.path.toLocal8Bit().constData(), root ? 0600 : 0000) == 0);
        } else {
            // Anyone may use it, but it is held exclusively (as a terminal program does).
            QVERIFY(::chmod(pty.path.toLocal8Bit().constData(), 0666) == 0);
            pty.slave = ::open(pty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            QVERIFY(pty.slave >= 0);
            QVERIFY(::ioctl(pty.slave, TIOCEXCL) == 0);
        }

        // The unprivileged user must reach the program wherever the build tree lies.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0777) == 0);
        const QString program = dir.filePath(QStringLiteral("child"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOther | QFile::ReadOther));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildVariable, command);
        env.insert(SimulatorPortVariable, pty.path);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(env);
        if (root)
            child.setChildProcessModifier([] {
                // Only async-signal-safe calls here: this runs between fork and exec.
                if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                    ::_exit(97);
            });
        child.start(program, {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
        QVERIFY(lines.size() >= 2);
        const QString expected = "Permission denied on " + pty.path + ": see Help > Installing";
        if (pointsToHelp)
            QCOMPARE(lines[0], expected);
        else
            QVERIFY2(!lines[0].startsWith(QStringLiteral("Permission denied")), qPrintable(lines[0]));
        // The message itself is the usual one.
        QCOMPARE(lines[1], title);
    }

    // The decision on its own: a missing device or one this process may use is no
    // permission problem.
    void accessDeniedOnlyForExistingDevices()
    {
        QVERIFY(!PortAccessDenied(QStringLiteral("/nonexistent/ttyQEL9")));
        QVERIFY(!PortAccessDenied(QStringLiteral("ttyQELNOSUCH")));
        QVERIFY(!PortAccessDenied(QString()));
        QVERIFY(!PortAccessDenied(QStringLiteral("/dev/null")));
        SerialPortLink link(QStringLiteral("/nonexistent/ttyQEL9"));
        QVERIFY(!link.Open());
        QVERIFY(!link.PermissionDenied());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    TestPortPermission test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_permission.moc"
