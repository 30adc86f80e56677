// The serial link on a real QSerialPort, against a peer on a pseudo-terminal.
#include <QtTest>

#include <QProcess>
#include <unistd.h>

#include "PtyPeer.h"
#include "comm/GetSend.h"
#include "comm/SerialPortLink.h"

using namespace qel;

namespace {

using Peer = qeltest::PtyPeer;

// Answers 1 to whatever is asked and keeps titles and texts, so a test can compare the exact
// wording afterwards.
struct NoQuestions : Prompter {
    QStringList titles, texts;
    int Ask(const std::string &t, const std::string &x, const std::string &, int, int) override
    {
        titles << QString::fromStdString(t);
        texts << QString::fromStdString(x);
        return 1;
    }
};

} // namespace

class TestSerialPortLink : public QObject {
    Q_OBJECT
private slots:
    void openFailureIsResult7();
    void silentPeerTimesOut();
    void readEndsOnInterval();
    void identifiesOverPty();
    void identifiesSimulator_data();
    void identifiesSimulator();
};

void TestSerialPortLink::openFailureIsResult7()
{
    // The path cannot exist, so the transfer ends at opening the port. The message must name the
    // path as it was given.
    SerialPortLink link(QStringLiteral("/nonexistent/ttyQEL9"));
    Progress progress;
    NoQuestions prompter;
    GetModel model;
    QCOMPARE(int(GetFromDecoder(link, progress, prompter, model, true, true)), 7);
    QCOMPARE(prompter.titles, QStringList{"Communication Error"});
    QCOMPARE(prompter.texts, QStringList{"Unable to open /nonexistent/ttyQEL9.\n\nPort may be in "
                                         "use by another program."});
}

void TestSerialPortLink::silentPeerTimesOut()
{
    Peer peer;
    QVERIFY(!peer.path.isEmpty());
    // No reply function is set, so the link has a live peer that does not answer.
    peer.start();
    SerialPortLink link(peer.path);
    QVERIFY(link.Open());
    Progress progress;
    DecoderModel model;
    QElapsedTimer t;
    t.start();
    QCOMPARE(int(IdentifyDecoder(link, progress, model)), 1);
    // The lower bound leaves 10 ms for timer rounding below the computed 1100 ms. The upper bound
    // of 1600 ms rules out a second full wait, which would bring the time to 2200 ms.
    const qint64 ms = t.elapsed();
    // 6 bytes: 50 ms each plus 800 ms.
    QVERIFY2(ms >= 1090 && ms < 1600, qPrintable(QString::number(ms)));
    link.Close();
    QVERIFY(!link.IsOpen());
}

void TestSerialPortLink::readEndsOnInterval()
{
    Peer peer;
    QVERIFY(!peer.path.isEmpty());
    // The peer is not started in this test; the test itself writes to the master end, so exactly
    // three bytes arrive.
    SerialPortLink link(peer.path);
    QVERIFY(link.Open());
    int pumps = 0;
    link.OnPump = [&] { ++pumps; };
    QVERIFY(::write(peer.master, "abc", 3) == 3);
    // With 50 ms for each of 6 bytes plus 800, the total timeout would be 1100 ms. A read that
    // returns in under 400 ms must therefore have ended on the silence after the third byte.
    link.SetReadTotalConstant(800);
    std::uint8_t buf[6] = {};
    QElapsedTimer t;
    t.start();
    QCOMPARE(link.Read(buf, 6), std::size_t(3));
    const qint64 ms = t.elapsed();
    QVERIFY2(ms >= 45 && ms < 400, qPrintable(QString::number(ms)));
    QCOMPARE(buf[2], std::uint8_t('c'));
    QVERIFY(pumps > 0); // the window's events ran while the read waited
}

void TestSerialPortLink::identifiesOverPty()
{
    Peer peer;
    QVERIFY(!peer.path.isEmpty());
    QByteArray seen;
    peer.reply = [&](const QByteArray &in) -> QByteArray {
        // Input may arrive in pieces, so it is collected and answered only when a whole frame is
        // there: 13 bytes for the first, 26 for both.
        seen += in;
        // A frame is six FF bytes, the command at index 6, five zeros and a final byte. That byte
        // is the low byte of the sum of the others: six times FF plus FD is 6F7, hence F7.
        if (seen.size() == 13 && quint8(seen[6]) == 0xFD)
            return QByteArray("\x01\x02\x03\x04\x05\x06", 6);
        // The second frame starts at 13, so its command is at 13 + 6 = 19. The last byte of the
        // answer, 62, is the letter b, which the model keeps with quotes around it.
        if (seen.size() == 26 && quint8(seen[19]) == 0xFA)
            return QByteArray("\x02\x23\x62", 3);
        return {};
    };
    peer.start();
    SerialPortLink link(peer.path);
    QVERIFY(link.Open());
    Progress progress;
    DecoderModel model;
    QCOMPARE(int(IdentifyDecoder(link, progress, model)), 0);
    QCOMPARE(model.Settings.DecoderType, 1);
    QCOMPARE(model.Settings.DecoderSeries, 2);
    QCOMPARE(model.Revision, std::string("'b'"));
    QCOMPARE(seen.toHex(' ').toUpper(),
             QByteArray("FF FF FF FF FF FF FD 00 00 00 00 00 F7 FF FF FF FF FF FF FA 00 00 00 00 00 F4"));
}

void TestSerialPortLink::identifiesSimulator_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("type");   // -1: left as the window had it
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("revision");
    // The series column is an index, one less than the number given to the simulator. The revision
    // 'x' is the value the test puts in beforehand, so it shows that series 1 and 2 leave the
    // field alone, while series 3 without a letter empties it.
    QTest::newRow("series 1") << QStringList{"--type", "QEL2", "--series", "1"} << -1 << 0 << "'x'";
    QTest::newRow("series 2") << QStringList{"--type", "QEL2", "--series", "2"} << 1 << 1 << "'x'";
    QTest::newRow("series 3, two-byte answer, no letter")
        << QStringList{"--type", "QEL1", "--series", "3", "--revision", "none"} << 0 << 2 << "";
    QTest::newRow("series 3, two-byte answer, 'a'")
        << QStringList{"--type", "QEL2", "--series", "3", "--revision", "a"} << 1 << 2 << "'a'";
    QTest::newRow("series 3, three-byte answer")
        << QStringList{"--type", "QEL2", "--series", "3", "--revision", "d"} << 1 << 2 << "'d'";
}

void TestSerialPortLink::identifiesSimulator()
{
    QFETCH(QStringList, args);
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(QString, revision);
    QProcess sim;
    sim.start(QStringLiteral(QELCTL), QStringList{"simulate"} + args);
    // The first line the simulator prints is the path of its pseudo-terminal, so the test has to
    // wait for output and not just for the process to start.
    QVERIFY(sim.waitForStarted(5000) && sim.waitForReadyRead(10000));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SerialPortLink link(path);
    QVERIFY(link.Open());
    Progress progress;
    DecoderModel model;
    // Known values set before the call make an untouched field distinguishable from a written one.
    model.Settings.DecoderType = 0;
    model.Revision = "'x'";
    QCOMPARE(int(IdentifyDecoder(link, progress, model)), 0);
    QCOMPARE(model.Settings.DecoderType, type < 0 ? 0 : type);
    QCOMPARE(model.Settings.DecoderSeries, series);
    QCOMPARE(QString::fromStdString(model.Revision), revision);
    // The port is closed before the simulator is ended, so the link does not lose its peer while
    // open.
    link.Close();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestSerialPortLink)
#include "tst_serialportlink.moc"
