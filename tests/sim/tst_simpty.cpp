// qelctl simulate on a real pseudo-terminal, driven with plain POSIX calls.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "SimTestFrames.h"
#include "sim/DecoderMemory.h"

using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

// Starts qelctl simulate as a child process and talks to it through the terminal device it names
// on its first output line. The Simulator constructor takes that path, and Open must succeed
// before Write or Read, since both use the descriptor it sets. The tests send frames, compare the
// replies byte for byte, and signal the process by its pid where a terminal cannot carry the
// request. The destructor closes the port and stops a process that is still running.
class Simulator {
public:
    explicit Simulator(const QStringList &args)
    {
        process.start(QStringLiteral(QELCTL_PATH), QStringList{"simulate"} + args);
        // A failed start or five silent seconds leave path empty; Open then fails and the test
        // reports it, as a constructor cannot.
        if (process.waitForStarted(5000) && process.waitForReadyRead(5000))
            path = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~Simulator()
    {
        Close();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool Open()
    {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return false;
        // Raw mode turns off echo, line buffering and newline translation, which would otherwise
        // alter binary frames.
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        return tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void Write(const Bytes &b) const { QCOMPARE(::write(fd, b.data(), b.size()), ssize_t(b.size())); }
    // Reads until n bytes came or timeoutMs passed.
    Bytes Read(std::size_t n, int timeoutMs) const
    {
        Bytes got;
        // The deadline covers the whole read, so bytes trickling in do not extend it.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            std::uint8_t buf[512];
            // Asking for no more than is still missing leaves later bytes in the terminal for the
            // next Read.
            const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
            if (r > 0)
                got.insert(got.end(), buf, buf + r);
        }
        return got;
    }

    QProcess process;
    QString path;
    int fd = -1;
};

} // namespace

class TestSimPty : public QObject {
    Q_OBJECT

private slots:
    void loginOverPty();
    void pacedMemoryRead();
    void imageSavedAtExit();
    void bulkCodesWhenPortOpensQuietly();
    void programButtonBySignal();
};

// The refusal is read with room for six bytes, so extra bytes after 'B' would show. Revision 'a'
// answers the type query with two bytes and gives its letter only to the 0xFFF9 query.
void TestSimPty::loginOverPty()
{
    Simulator sim({"--type", "QEL1", "--series", "3", "--revision", "a", "--code", "2468"});
    QVERIFY2(sim.path.startsWith("/dev/"), qPrintable(sim.path));
    QVERIFY(sim.Open());
    sim.Write(longFrame("", 0xFFFD));
    QCOMPARE(sim.Read(6, 1000), Bytes{'B'});
    sim.Write(longFrame("2468", 0xFFFD));
    QCOMPARE(sim.Read(6, 1000), withSum({'F', 1, '#', 'a', 12}));
    sim.Write(longFrame("2468", 0xFFFA));
    QCOMPARE(sim.Read(2, 1000), (Bytes{1, 0x22}));
    sim.Write(shortFrame(0xFFF9));
    QCOMPARE(sim.Read(3, 1000), (Bytes{1, 0x23, 'a'}));
}

void TestSimPty::pacedMemoryRead()
{
    Simulator sim({"--type", "QEL2", "--series", "3", "--users", "800"});
    QVERIFY(sim.Open());
    sim.Write(longFrame("", 0xFFFD));
    QCOMPARE(sim.Read(6, 1000).size(), std::size_t(6));
    const auto start = Clock::now();
    sim.Write(longFrame("", 0xFFFE));
    QCOMPARE(sim.Read(50, 1000).size(), std::size_t(50));
    Bytes codes;
    for (int b = 0; b < 16; ++b) {
        // The first 'F' acknowledges the settings, and each later one the block before it; without
        // it the next block is not released.
        sim.Write({'F'});
        const Bytes block = sim.Read(251, 1000);
        QCOMPARE(block.size(), std::size_t(251));
        QCOMPARE(std::accumulate(block.begin(), block.end() - 1, 0u) & 0xFF, unsigned(block.back()));
        codes.insert(codes.end(), block.begin(), block.end() - 1);
    }
    sim.Write({'F'});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // 4,066 bytes at 115200 baud 8N1 cannot come faster than the line carries them.
    const double wireMs = (50 + 16 * 251) * qel::sim::ByteTimeNs / 1e6;
    // Ten bits a byte make 4,066 bytes last about 353 ms, so the transfer must take at least about
    // 335 ms.
    QVERIFY2(ms >= wireMs * 0.95, qPrintable(QString("%1 ms for %2 ms on the wire").arg(ms).arg(wireMs)));
    QCOMPARE(qel::sim::RecordCode(&codes[799 * 5]), std::to_string(1000 + 7 * 799));
}

// SIGTERM lets the simulator save before it exits; the SIGKILL in the destructor could not. The
// image holds 48 settings bytes and 800 records of 5 bytes, so slot 42 starts at 48 + 210 = 258.
void TestSimPty::imageSavedAtExit()
{
    QTemporaryDir dir;
    const QString image = dir.filePath("decoder.img");
    const qel::sim::Record r = qel::sim::MakeRecord("97531", 2, 1);
    {
        Simulator sim({"--series", "3", "--image", image});
        QVERIFY(sim.Open());
        sim.Write(longFrame("", 0xFFFD));
        QCOMPARE(sim.Read(6, 1000).size(), std::size_t(6));
        sim.Write(shortFrame(42, record(r)));
        QCOMPARE(sim.Read(1, 1000), Bytes{'F'});
        ::kill(pid_t(sim.process.processId()), SIGTERM);
        QVERIFY(sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitCode(), 0);
    }
    QFile f(image);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    QCOMPARE(b.size(), 48 + 4000);
    QCOMPARE(b.mid(48 + 42 * 5, 5), QByteArray(reinterpret_cast<const char *>(r.data()), 5));

    // A second run starts from the saved image.
    Simulator again({"--series", "3", "--image", image});
    QVERIFY(again.Open());
    again.Write(longFrame("", 0xFFFD));
    QCOMPARE(again.Read(6, 1000).size(), std::size_t(6));
    again.Write(longFrame("", 0xFFFE));
    QCOMPARE(again.Read(50, 1000).size(), std::size_t(50));
    again.Write({'F'});
    const Bytes block0 = again.Read(251, 1000);
    QCOMPARE(block0.size(), std::size_t(251));
    QCOMPARE(qel::sim::RecordCode(&block0[42 * 5]), std::string("97531"));
}

// No frame is sent first, because the stream starts only on a quiet port. '*' travels as ':' and
// '#' as ';', '=' ends a code, and the reply 'F' brings the next one.
void TestSimPty::bulkCodesWhenPortOpensQuietly()
{
    Simulator sim({"--bulk-codes", "4321,*9#"});
    QVERIFY(sim.Open());
    QCOMPARE(sim.Read(5, 4000), (Bytes{'4', '3', '2', '1', '='}));
    sim.Write({'F'});
    QCOMPARE(sim.Read(4, 3000), (Bytes{':', '9', ';', '='}));
}

void TestSimPty::programButtonBySignal()
{
    Simulator sim({"--series", "3", "--revision", "a"});
    QVERIFY(sim.Open());
    sim.Write(longFrame("", 0xFFFD));
    QCOMPARE(sim.Read(6, 1000).size(), std::size_t(6));
    const Bytes elcTime = shortFrame(0xFF83, {1, 20, 0, 0, 0});
    sim.Write(elcTime);
    QCOMPARE(sim.Read(1, 1000), Bytes{'B'}); // early revision, not in program mode
    ::kill(pid_t(sim.process.processId()), SIGUSR1);
    QByteArray err;
    // The signal is handled in another process, so the test waits for its message before
    // resending. Each readout drains stderr, hence the text is gathered in err in case it arrives
    // in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((err += sim.process.readAllStandardError()).contains("program mode on"), 2000);
    sim.Write(elcTime);
    QCOMPARE(sim.Read(1, 1000), Bytes{'F'});
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"
