// A Get of 800 users from `qelctl simulate --paced` over a pseudo-terminal, timed against
// the time its bytes need on the wire at 115200 baud 8N1 (10 bits a byte).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

#include "comm/GetSend.h"
#include "comm/SerialPortLink.h"

namespace {

// Counts the bytes that cross the line in each direction.
class CountingLink : public qel::Link {
public:
    explicit CountingLink(qel::Link &inner) : inner_(inner) {}
    std::size_t sent = 0, received = 0;

    bool Open() override { return inner_.Open(); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return inner_.PortName(); }
    void Write(const std::uint8_t *d, std::size_t n) override
    {
        sent += n;
        inner_.Write(d, n);
    }
    std::size_t Read(std::uint8_t *d, std::size_t n) override
    {
        // The inner link does the actual waiting, so a time-out set on this wrapper must be passed
        // down before each read.
        inner_.SetReadTotalConstant(ReadTotalConstant());
        const std::size_t got = inner_.Read(d, n);
        // Adds what arrived, not the n asked for, so short and timed-out reads are counted
        // correctly.
        received += got;
        return got;
    }
    std::size_t InputCount() override { return inner_.InputCount(); }
    void ClearBuffers() override { inner_.ClearBuffers(); }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override { inner_.Idle(); }

private:
    // Not owned: the inner link must outlive this one, which main ensures by declaring it first.
    qel::Link &inner_;
};

// Answers each prompt with 1 so the run never waits for a person, and keeps the latest text for
// the failure message.
struct Quiet : qel::Prompter {
    std::string last;
    int Ask(const std::string &t, const std::string &x, const std::string &, int, int) override
    {
        last = t + ": " + x;
        return 1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess sim;
    sim.start(QStringLiteral(QELCTL), {"simulate", "--paced", "--type", "QEL2", "--series", "3",
                                       "--revision", "c", "--users", "800"});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_get: qelctl simulate did not start\n");
        return 1;
    }
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();

    qel::SerialPortLink serial(path);
    CountingLink link(serial);
    // As in the window: events are processed between bytes.
    link.OnPump = [] { QCoreApplication::processEvents(); };
    // This wrapper's Open does not hand its pump on, so the serial link is given it directly.
    serial.OnPump = link.OnPump;
    qel::GetModel model;
    model.Users.ActiveUserCount = 600;
    qel::Progress progress;
    Quiet prompter;
    QElapsedTimer timer;
    timer.start();
    const qel::LinkResult result = qel::GetFromDecoder(link, progress, prompter, model, true, true);
    // Read before the simulator is stopped, so its shutdown is not part of the time.
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Stopped before the result is checked, so a failed Get also ends the child in order.
    sim.terminate();
    sim.waitForFinished(5000);
    if (result != qel::LinkOk) {
        std::fprintf(stderr, "bench_get: Get failed (%d) %s\n", int(result), prompter.last.c_str());
        return 1;
    }
    int users = 0;
    // The limit is read after the Get, so it is whatever count the model then holds. Slots with an
    // empty code add nothing.
    for (int i = 0; i < model.Users.ActiveUserCount; ++i)
        users += !model.Users[i].code.empty();
    // Both directions are added up: 11520 bytes need 1000 ms. A ratio of 1 would mean that the Get
    // took just its wire time.
    const double wireMs = static_cast<double>(link.sent + link.received) * 10.0 / 115200.0 * 1000.0;
    std::printf("get: %d users, %zu bytes received, %zu sent, %.1f ms; on the wire %.1f ms; "
                "ratio %.3f\n",
                users, link.received, link.sent, ms, wireMs, ms / wireMs);
    return 0;
}
