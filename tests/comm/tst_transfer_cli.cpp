// qelctl get and send over a pseudo-terminal.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <mutex>

#include "QelctlSimulator.h"
#include "FakeLink.h"
#include "PtyPeer.h"
#include "files/SettingsFile.h"
#include "model/TypeRule.h"

using namespace qel;
using qeltest::Bytes;

namespace {

// exitCode stays -1 unless the program finished, so a start that failed or a run that hung cannot
// pass for one of the expected codes.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
    qint64 ms = 0;
};

// Runs the real program and waits up to 60 seconds. The time includes starting the process, so
// limits on ms have to be generous.
Run qelctl(const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(QELCTL), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.ms = t.elapsed();
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The scripted decoder behind the pseudo-terminal, behind a lock (the peer runs in a thread).
struct Decoder {
    // The reply function below holds a pointer to this object, which therefore has to stay where
    // it was built. The mutex member already prevents copying.
    qeltest::PtyPeer peer;
    qeltest::FakeDecoder dec;
    std::mutex lock;
    std::vector<Bytes> frames;
    Decoder()
    {
        peer.serveFrames([this](const Bytes &f) {
            // Covers both the list of frames and the scripted decoder. A test that reads frames
            // while the peer is running must take the same lock.
            std::lock_guard<std::mutex> g(lock);
            frames.push_back(f);
            return dec(f);
        });
    }
};

using SimulateProcess = qeltest::QelctlSimulator;

// A settings file for a decoder of this kind holding what the decoder can hold; fields the
// decoder does not keep stay as a freshly started window has them.
QByteArray settingsFileFor(int type, int series, int compatibility, const std::string &code)
{
    SettingsModel m = SettingsModel::Start();
    DecoderSettings &s = m.Settings;
    s.DecoderType = type;
    s.DecoderSeries = series;
    s.Series2Compatibility = series == 2 ? compatibility : s.Series2Compatibility;
    // Must run before the mode is asked for and before the users are placed, as the active slot
    // count depends on type, series and compatibility.
    m.RunTypeRule();
    const bool series3Mode = IsSeries3Mode(s);
    for (int d = 0; d < (type ? 2 : 1); ++d) {
        // Values differ by door, so mixed-up doors change the file. DOTLTime, for instance, is 300
        // for the first and 301 for the second.
        DoorSettings &o = s.OP[static_cast<std::size_t>(d)];
        o.AutoRelock = 0;
        o.Egress = series3Mode ? 2 + d : 1;
        o.ELCType = 1;
        o.ELCTime = 30 + d;
        o.DoorInput = 1;
        o.DOTLTime = 300 + d;
        o.MinLockout = 1;
        o.TwoCodesMode = 1 + d;
        o.TwoCodesTime = 90 + d;
    }
    if (series3Mode) {
        s.MomentaryCodesCancelToggle = 1;
        s.DefaultCodeMode = type ? 4 : 1;
        s.DTAInputtoDoorControl = type ? 1 : 0;
    }
    s.ManagementCode = code;
    // Users go to the first two slots, the middle and the last: with 800 active slots these are 0,
    // 1, 400 and 799. With one door the second output stays Disabled.
    const int n = m.Users.ActiveUserCount;
    m.Users[0] = {"1357", Toggle, type ? Momentary : Disabled};
    m.Users[1] = {"2468", Momentary, Disabled};
    m.Users[n / 2] = {"9*#", Disabled, type ? Toggle : Disabled};
    m.Users[n - 1] = {"987654321", Momentary, type ? Momentary : Disabled};
    // Written in memory with the same writer the settings file has, so the result can be compared
    // with the program's output byte by byte.
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return QByteArray::fromStdString(sink.Bytes);
}

} // namespace

class TestTransferCli : public QObject {
    Q_OBJECT
private slots:
    void usage_data();
    void usage();
    void portCannotOpen();
    void silentDecoder();
    void getWritesSettingsFile();
    void sendSettingsToSeries1();
    void sendThenGetThroughSimulate_data();
    void sendThenGetThroughSimulate();
};

void TestTransferCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    // The port p and the files in these rows do not exist; the arguments alone must lead to the
    // refusal.
    QTest::newRow("get without port") << QStringList{"get"};
    QTest::newRow("get both onlys") << QStringList{"get", "p", "--settings-only", "--users-only"};
    QTest::newRow("get bad code") << QStringList{"get", "p", "--code", "12a"};
    QTest::newRow("get unknown option") << QStringList{"get", "p", "--fast"};
    QTest::newRow("send without file") << QStringList{"send", "--port", "p"};
    QTest::newRow("send extra argument") << QStringList{"send", "p", "a.qel", "b.qel"};
    QTest::newRow("get output as an argument") << QStringList{"get", "p", "out.qel"};
    // An option given twice takes its last value (tst_qelctl); a code that breaks the rule
    // is refused before the port or the file is touched.
    QTest::newRow("get code too short") << QStringList{"get", "p", "--code", "12"};
    QTest::newRow("send new code starting with *") << QStringList{"send", "p", "a.qel", "--new-code", "*123"};
}

void TestTransferCli::usage()
{
    QFETCH(QStringList, args);
    const Run r = qelctl(args);
    // 64 is the usual Unix exit code for wrong usage. Standard output must stay empty, so that a
    // script does not take the error text for data.
    QCOMPARE(r.exitCode, 64);
    QVERIFY(r.out.isEmpty());
}

void TestTransferCli::portCannotOpen()
{
    QTemporaryDir dir;
    // The output file exists beforehand, to show that a Get that fails does not empty or replace
    // it.
    const QString out = dir.filePath("kept.qel");
    QFile f(out);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old contents\n");
    f.close();
    const Run r = qelctl({"get", "--port", "/nonexistent/ttyQEL4", "-o", out});
    // The exit code is the link result itself, here 7 for a port that cannot be opened.
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("Unable to open /nonexistent/ttyQEL4.\n\nPort may be in use by another program."),
             r.err.constData());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old contents\n"));
}

void TestTransferCli::silentDecoder()
{
    qeltest::PtyPeer peer;
    QVERIFY(!peer.path.isEmpty());
    peer.start();
    QTemporaryDir dir;
    const QString out = dir.filePath("none.qel");
    const Run r = qelctl({"get", peer.path, "-o", out});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains("No response from RUXs4 & QEL."));
    // Meaningful only after the exit code has been checked, because ms is still 0 for a run that
    // did not finish.
    QVERIFY(r.ms < 10000);
    // With no file there beforehand, a failed Get must not create one.
    QVERIFY(!QFile::exists(out));
}

void TestTransferCli::getWritesSettingsFile()
{
    Decoder d;
    QVERIFY(!d.peer.path.isEmpty());
    // The scripted decoder is filled before the peer starts, since from then on its thread uses
    // these fields.
    d.dec.identReply = {0x02, 0x23, 'c'}; // QEL2, series 3
    d.dec.block[4] = 25;                  // door-1 ELC time
    // The high byte comes first: 01 2C is 256 + 44 = 300.
    d.dec.block[8] = 0x01;                // door-1 DOTL 300
    d.dec.block[9] = 0x2C;
    const CodeBytes code = EncodeCode("8642");
    std::copy(code.begin(), code.end(), d.dec.block.begin() + 43);
    const UserRecord u = EncodeUserRecord({"13579", Toggle, Momentary}, true);
    // A user record takes 5 bytes, so slot 12 starts at byte 60 of the image. The expected table
    // below has the same user in slot 12.
    std::copy(u.begin(), u.end(), d.dec.image.begin() + 5 * 12);
    d.peer.start();

    QTemporaryDir dir;
    const QString out = dir.filePath("got.qel");
    const Run r = qelctl({"get", "--port", d.peer.path, "--code", "8642", "-o", out});
    QVERIFY2(r.exitCode == 0, r.err.constData());

    SettingsModel expected = SettingsModel::Start();
    DecoderSettings &s = expected.Settings;
    s.DecoderType = 1;
    // The doors are decoded from the same block, then the fields whose raw bytes need checking are
    // overwritten with plain numbers, so these do not depend on the decoding function.
    s.OP[0] = DecodeSettingsBlock(d.dec.block, 1, 2).OP[0];
    s.OP[1] = DecodeSettingsBlock(d.dec.block, 1, 2).OP[1];
    s.OP[0].ELCTime = 25;
    s.OP[0].DOTLTime = 300;
    s.OP[1].ELCTime = 255;
    s.OP[1].TwoCodesTime = 255;
    s.OP[0].TwoCodesTime = 255;
    s.OP[1].DOTLTime = 9999; // FF FF shown within the field's range
    s.DefaultCodeMode = 0;   // 0xFF is no value of the list: the first entry
    s.DTAInputtoDoorControl = 0;
    s.ManagementCode = "8642";
    expected.RunTypeRule();
    expected.Users[12] = {"13579", Toggle, Momentary};
    StringSink sink;
    WriteSettingsFile(sink, expected.Settings, expected.Users);

    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray::fromStdString(sink.Bytes));
}

void TestTransferCli::sendSettingsToSeries1()
{
    Decoder d;
    QVERIFY(!d.peer.path.isEmpty());
    // A one-byte answer is how a series-1 decoder identifies itself here, unlike the three bytes
    // of the series-3 test above.
    d.dec.identReply = {'B'};
    d.peer.start();
    QTemporaryDir dir;
    const QString in = dir.filePath("in.qel");
    SettingsModel m = SettingsModel::Start();
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(sink.Bytes.data(), qint64(sink.Bytes.size()));
    f.close();

    // With only settings to send there is nothing left to do for series 1, so the run ends with
    // code 10. With users included the program asks first, and the answer No gives 12.
    Run r = qelctl({"send", d.peer.path, in, "--settings-only"});
    QCOMPARE(r.exitCode, 10);
    QVERIFY(r.err.contains("The QEL is a Series 1 and the settings cannot be programmed via this software."));
    // Without a terminal and without --yes the series-1 question is answered No.
    r = qelctl({"send", d.peer.path, in});
    QCOMPARE(r.exitCode, 12);
    // The peer's thread may still be running, so the frame list is read under the lock.
    // Identification takes two frames, and two runs make four.
    std::lock_guard<std::mutex> g(d.lock);
    QCOMPARE(d.frames.size(), std::size_t(4)); // two identifications, nothing written
}

void TestTransferCli::sendThenGetThroughSimulate_data()
{
    QTest::addColumn<QStringList>("decoder");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("compatibility");
    // The type and series columns repeat the simulator's arguments in the window's counting, where
    // series 3 is index 2. No row uses series 1, as it would not take the settings.
    QTest::newRow("QEL2 series 3") << QStringList{"--type", "QEL2", "--series", "3", "--revision", "c"} << 1 << 2 << 0;
    QTest::newRow("QEL1 series 3") << QStringList{"--type", "QEL1", "--series", "3", "--revision", "d"} << 0 << 2 << 0;
    QTest::newRow("QEL2 series 2") << QStringList{"--type", "QEL2", "--series", "2"} << 1 << 1 << 0;
    QTest::newRow("QEL2 series 3, compatibility") << QStringList{"--type", "QEL2", "--series", "3", "--revision", "c"} << 1 << 2 << 1;
}

void TestTransferCli::sendThenGetThroughSimulate()
{
    QFETCH(QStringList, decoder);
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, compatibility);
    SimulateProcess sim(decoder);
    QVERIFY2(!sim.path.isEmpty(), sim.process.readAllStandardError().constData());
    QTemporaryDir dir;
    const QString in = dir.filePath("in.qel"), out = dir.filePath("out.qel");
    // Contains the code 2580, which the decoder does not have yet.
    const QByteArray file = settingsFileFor(type, series, compatibility, "2580");
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    // The decoder starts with no management code: log in with that, store the file's.
    Run r = qelctl({"send", "--port", sim.path, "--code", "", in});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Logging in with 2580 works only if the Send stored the file's code, so this step checks that
    // as well.
    r = qelctl({"get", "--port", sim.path, "--code", "2580", "-o", out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QFile g(out);
    QVERIFY(g.open(QIODevice::ReadOnly));
    const QByteArray back = g.readAll();
    const QList<QByteArray> a = back.split('\n'), b = file.split('\n');
    // Comparing line by line first gives a readable failure. The loop stops at the shorter file to
    // stay within both lists; missing or extra lines are caught by the full comparison after it.
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        QCOMPARE(a[i], b[i]); // the first line that differs
    QCOMPARE(back, file);
}

QTEST_GUILESS_MAIN(TestTransferCli)
#include "tst_transfer_cli.moc"
