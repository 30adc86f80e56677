#pragma once
// Helpers shared by the benchmarks: a link that counts the bytes of an exchange, the line
// time of those bytes, the simulator as a child process, a child started under a clock.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/Link.h"

namespace qelbench {

// 10 bits (start, 8 data, stop) at 115200 baud.
inline double WireMs(std::uint64_t bytes) { return static_cast<double>(bytes) * 10.0 * 1000.0 / 115200.0; }

inline double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v);
// CPU time of the calling thread, user and system.
double ThreadCpuMs();
// This process's own peak resident set in KiB.
long OwnPeakRssKiB();

// Passes everything to another link and counts the bytes that went each way. The time-out
// the protocol sets on this link is handed on before each read, and so is the event pump.
class CountingLink : public qel::Link {
public:
    explicit CountingLink(qel::Link &inner) : inner_(inner) {}

    bool Open() override;
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return inner_.PortName(); }
    void Write(const std::uint8_t *data, std::size_t n) override;
    std::size_t Read(std::uint8_t *data, std::size_t n) override;
    std::size_t InputCount() override { return inner_.InputCount(); }
    void ClearBuffers() override { inner_.ClearBuffers(); }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override;

    std::uint64_t Written = 0, Received = 0;
    // When the first byte was written and the last one read, on NowMs's clock.
    double FirstWriteAt = 0, LastReadAt = 0;

private:
    qel::Link &inner_;
};

// `qelctl simulate` on a pseudo-terminal, as a child process. The bench holds the terminal
// side open for the whole run, so the simulator sees the port as open from the start and
// answers the first frame at once (it only polls for a port being opened).
class SimulatorProcess {
public:
    SimulatorProcess(const QString &qelctl, const QStringList &options);
    ~SimulatorProcess();
    bool Started() const { return !path_.isEmpty(); }
    const QString &Path() const { return path_; }
    QString Error() const { return error_; }

private:
    QProcess process_;
    QString path_, error_;
    int holder_ = -1;
};

// A program run to a line on its standard output: the time to that line and the child's
// peak resident set (getrusage's ru_maxrss, in KiB) once it has ended. Linux carries the peak
// of the memory a process had before exec into ru_maxrss, and a spawned child's memory
// before exec is the caller's: call this while the caller is still small.
struct ChildRun {
    bool ok = false;
    double msToLine = 0;
    long maxRssKiB = 0;
    QString error;
};
ChildRun RunToLine(const QString &program, const QStringList &args, const QStringList &extraEnv,
                   const QByteArray &line, int timeoutMs);

// A program run from its start to its end, its output and errors discarded: msToLine is the
// time to its exit, ok that it ended with status 0.
ChildRun RunToExit(const QString &program, const QStringList &args, int timeoutMs);

} // namespace qelbench
