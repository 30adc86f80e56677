// What the communication log costs a Get: an 800-user Get from the in-process simulator
// with and without the logging decorator (and the log's text made at the end, as the window
// does), alternated in one run. The simulator runs on a virtual clock, so the Get's time here
// is only the program's own work: the harshest measure of the log's share. Then the same Get
// as an installer has it, over a pseudo-terminal from `qelctl simulate --paced` (bytes at the
// pace of 115200 baud), with and without the log, alternated.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <vector>

#include "comm/CommLog.h"
#include "comm/GetSend.h"
#include "comm/SerialPortLink.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

namespace {

struct Quiet : qel::Prompter {
    int Ask(const std::string &, const std::string &, const std::string &, int, int) override { return 1; }
};

qel::sim::SimConfig decoder()
{
    qel::sim::SimConfig cfg;
    cfg.Type = qel::sim::QelType::QEL2;
    cfg.Series = 3;
    cfg.Settings.ManagementCode = "1234";
    for (int i = 0; i < 800; ++i)
        cfg.Users.push_back({i, std::to_string(10000 + i * 7), 1 + i % 2, i % 3});
    return cfg;
}

enum Mode { Plain, Recorded, Logged };

// One Get; returns its time in ns, and the log's length when logged.
std::int64_t get(Mode mode, std::size_t *logLength)
{
    qel::sim::DecoderSimulator sim(decoder());
    qel::sim::SimulatedLink link(sim);
    link.Close();
    qel::GetModel model;
    model.Settings.DecoderType = 1;
    model.Settings.DecoderSeries = 2;
    model.ManagementCodeBytes = qel::EncodeCode("1234");
    model.Users.ActiveUserCount = 800;
    qel::Progress progress;
    Quiet prompter;
    const auto start = std::chrono::steady_clock::now();
    qel::LinkResult r;
    if (mode != Plain) {
        qel::CommRecorder recorder;
        qel::CommLogLink log(link, recorder);
        recorder.Start();
        r = qel::GetFromDecoder(log, progress, prompter, model, true, true);
        if (mode == Recorded)
            *logLength = recorder.Events().size();
        else
            *logLength = qel::FormatExchange({"", "SIM", "bench", "Get Settings & Users", "0"}, recorder,
                                             qel::CommStream::Frames)
                             .size();
        recorder.Wipe();
    } else {
        r = qel::GetFromDecoder(link, progress, prompter, model, true, true);
    }
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (r != qel::LinkOk || model.Users[799].code.empty()) {
        std::fprintf(stderr, "bench_commlog: Get failed (%d)\n", int(r));
        std::exit(1);
    }
    return ns;
}

// One Get over the pseudo-terminal, logged or not; its time in ns.
std::int64_t ptyGet(const QString &path, bool logged)
{
    qel::SerialPortLink serial(path);
    serial.OnPump = [] { QCoreApplication::processEvents(); };
    qel::CommRecorder recorder;
    qel::CommLogLink log(serial, recorder);
    qel::Link &link = logged ? static_cast<qel::Link &>(log) : serial;
    qel::GetModel model;
    model.Users.ActiveUserCount = 600;
    qel::Progress progress;
    Quiet prompter;
    const auto start = std::chrono::steady_clock::now();
    recorder.Start();
    const qel::LinkResult r = qel::GetFromDecoder(link, progress, prompter, model, true, true);
    if (logged)
        qel::FormatExchange({"", "pty", "bench", "Get Settings & Users", "0"}, recorder, qel::CommStream::Frames);
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (r != qel::LinkOk || model.Users[799].code.empty()) {
        std::fprintf(stderr, "bench_commlog: Get over the pseudo-terminal failed (%d)\n", int(r));
        std::exit(1);
    }
    return ns;
}

double median(std::vector<std::int64_t> v)
{
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--repeat")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    std::vector<std::int64_t> plain, recorded, logged;
    std::size_t events = 0, length = 0;
    get(Plain, &length); // warm up
    get(Logged, &length);
    for (int i = 0; i < rounds; ++i) {
        plain.push_back(get(Plain, &length));
        recorded.push_back(get(Recorded, &events));
        logged.push_back(get(Logged, &length));
    }
    const double p = median(plain), r = median(recorded), l = median(logged);
    std::printf("commlog: in-process Get of 800 users on the virtual clock, median of %d: %.3f ms plain, "
                "%.3f ms recorded (%zu events), %.3f ms recorded and written out (%zu bytes of log)\n"
                "commlog: recording costs %.3f ms a Get, writing the log out %.3f ms\n",
                rounds, p / 1e6, r / 1e6, events, l / 1e6, length, (r - p) / 1e6, (l - r) / 1e6);

    QProcess sim;
    sim.start(QStringLiteral(QELCTL), {"simulate", "--paced", "--type", "QEL2", "--series", "3", "--revision", "c",
                                       "--users", "800"});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_commlog: qelctl simulate did not start\n");
        return 1;
    }
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    const int ptyRounds = std::max(1, rounds / 5);
    std::vector<std::int64_t> ptyPlain, ptyLogged;
    for (int i = 0; i < ptyRounds; ++i) {
        ptyPlain.push_back(ptyGet(path, false));
        ptyLogged.push_back(ptyGet(path, true));
    }
    sim.terminate();
    sim.waitForFinished(5000);
    const double pp = median(ptyPlain), pl = median(ptyLogged);
    std::printf("commlog: Get of 800 users over a pseudo-terminal, median of %d: %.1f ms plain, %.1f ms logged; "
                "ratio %.3f (logging adds %.2f%%)\n",
                ptyRounds, pp / 1e6, pl / 1e6, pl / pp, (pl - pp) / pp * 100.0);
    return 0;
}
