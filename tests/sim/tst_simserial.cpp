// The program's serial link on a real QSerialPort against qelctl simulate: identification
// of every series, a whole Get, and a Send read back, at the paced line rate.
#include <QProcess>
#include <QtTest>

#include "comm/GetSend.h"
#include "comm/SerialPortLink.h"

using namespace qel;

namespace {

// Runs the program's own Get and Send over a real serial port object against a qelctl simulate
// process. Simulator starts the process and supplies the device path, SerialPortLink opens it, and
// NoQuestions stands in for the user so a transfer cannot block on a dialog. Results are checked
// in the GetModel that a transfer fills. Both tests declare the simulator before the link, so the
// link is destroyed first.
struct NoQuestions : Prompter {
    QStringList titles;
    // Answers 1 to whatever is asked and keeps the title, so a test can check afterwards whether a
    // question came up.
    int Ask(const std::string &t, const std::string &, const std::string &, int, int) override
    {
        titles << QString::fromStdString(t);
        return 1;
    }
};

struct Simulator {
    explicit Simulator(const QStringList &args)
    {
        process.start(QStringLiteral(QELCTL_PATH), QStringList{"simulate"} + args);
        if (process.waitForStarted(5000) && process.waitForReadyRead(5000))
            path = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~Simulator()
    {
        // The polite request comes first, and the process is killed only if it is still running
        // after five seconds.
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    QProcess process;
    QString path;
};

} // namespace

class TestSimSerial : public QObject {
    Q_OBJECT

private slots:
    void getFromEachSeries_data();
    void getFromEachSeries();
    void sendThenGet();
};

// The expected type and series count from zero, so "--series 3" becomes 2 and QEL2 becomes 1. The
// users column is the slot capacity, not the number of codes held.
void TestSimSerial::getFromEachSeries_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<int>("users");

    // Type 0 is expected although the simulator is a QEL2: a series 1 Get keeps the type the model
    // had before.
    QTest::newRow("series 1") << QStringList{"--type", "QEL2", "--series", "1"} << 0 << 0 << "" << 400;
    QTest::newRow("series 2") << QStringList{"--type", "QEL2", "--series", "2"} << 1 << 1 << "" << 400;
    QTest::newRow("series 3, two bytes") << QStringList{"--type", "QEL2", "--series", "3", "--revision", "a"} << 1
                                         << 2 << "'a'" << 800;
    QTest::newRow("series 3, three bytes") << QStringList{"--type", "QEL1", "--series", "3", "--revision", "c"}
                                           << 0 << 2 << "'c'" << 600;
}

void TestSimSerial::getFromEachSeries()
{
    QFETCH(QStringList, args);
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(QString, revision);
    QFETCH(int, users);

    // Three users fill slots 0 to 2 with codes 1000 + 7 * slot, so slot 2 holds 1014 and slot 3
    // stays empty.
    Simulator sim(args + QStringList{"--code", "8642", "--users", "3"});
    QVERIFY(sim.path.startsWith("/dev/"));
    SerialPortLink link(sim.path);
    Progress progress;
    NoQuestions prompter;
    GetModel model;
    model.Settings.DecoderType = 0; // the user's choice; series 1 leaves the type alone
    model.ManagementCodeBytes = EncodeCode("8642");
    QCOMPARE(int(GetFromDecoder(link, progress, prompter, model, true, true)), 0);
    QCOMPARE(model.Settings.DecoderType, type);
    QCOMPARE(model.Settings.DecoderSeries, series);
    QCOMPARE(QString::fromStdString(model.Revision), revision);
    QCOMPARE(model.Users.ActiveUserCount, users);
    QCOMPARE(model.Settings.ManagementCode, std::string("8642"));
    QCOMPARE(model.Users[2].code, std::string("1014"));
    QCOMPARE(model.Users[3].code, std::string());
    QVERIFY(!link.IsOpen());
}

void TestSimSerial::sendThenGet()
{
    Simulator sim({"--type", "QEL2", "--series", "3"});
    SerialPortLink link(sim.path);
    Progress progress;
    NoQuestions prompter;
    GetModel out;
    out.Settings.DecoderType = 1;
    // Called once the type is set and before the values below, which are thus laid over whatever
    // it leaves in the model.
    out.TypeSeriesChanged();
    out.Settings.OP[1].DOTLTime = 1234;
    out.Users[0] = {"2468", Toggle, Momentary};
    out.Users[1] = {"1357", Momentary, Toggle};
    // Slot 799 is the last of 800, so reading it back needs the sixteenth code block.
    out.Users[799] = {"99999", Momentary, Disabled};
    QCOMPARE(int(SendToDecoder(link, progress, prompter, out, true, true)), 0);

    // A fresh model, so the values compared below can only have come from the decoder.
    GetModel in;
    QCOMPARE(int(GetFromDecoder(link, progress, prompter, in, true, true)), 0);
    QCOMPARE(in.Settings.OP[1].DOTLTime, 1234);
    for (int slot : {0, 1, 799})
        QCOMPARE(in.Users[slot], out.Users[slot]);
    QVERIFY(prompter.titles.isEmpty());
}

QTEST_GUILESS_MAIN(TestSimSerial)
#include "tst_simserial.moc"
