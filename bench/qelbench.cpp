// qelbench: how fast the program is, each figure a ratio of two times (or sizes) measured in
// the same run, so a loaded or slower machine moves both sides.
//
//   qelbench [--only NAME[,NAME...]] [--repeat N] [--smoke]
//   names: get800 get400 send800 window qelctl startup files pdf undo
//   --smoke runs each once, without the medians: the test suite checks that they run.
//
// QELBENCH_GAPS=1 also prints, for the window's exchanges, every event-loop pause over 8 ms and
// every gap between progress-bar repaints over 33 ms, with where the bar stood.
//
// Transfers run over a pseudo-terminal against `qelctl simulate --paced` started as a child
// process; the wire time is that of the bytes counted both ways at 115200 baud 8N1.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/GetSend.h"
#include "comm/CommLogCommands.h"
#include "comm/PortScanner.h"
#include "safety/SafeSendCommands.h"
#include "comm/SerialPortLink.h"
#include "comm/TransferCommands.h"
#include "editing/CodeGrid.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "model/SettingsPanel.h"
#include "files/SettingsFile.h"
#include "files/UserImport.h"
#include "print/PrintPreferences.h"
#include "print/ReportPainter.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

using namespace qelbench;

namespace {

// Goals: every figure printed by goal() names its limit and says "within" or "OVER".
constexpr double TransferBudget = 1.15; // a transfer within 15 % of its wire time
constexpr double PauseBudgetMs = 16;    // the longest the window may stop answering: one frame at 60 Hz
constexpr double RepaintBudgetMs = 33;  // the progress bar repaints at least this often
constexpr double StartupBudget = 1.3;   // start-up / a bare QApplication + QWidget
constexpr double MemoryBudget = 1.5;    // peak memory / the same bare window
constexpr double QelctlGetBudget = 1.10; // a whole `qelctl get` / (wire time + modelled reply delays)

// A measurement that could not be taken, or whose result was wrong (exit status 1). Figures
// over their budget are reported but do not fail the run: they depend on the machine's load.
int failures = 0;

void line(const char *fmt, auto... args)
{
    // A line without arguments is printed as it stands (the build treats a bare format
    // string as an error).
    if constexpr (sizeof...(args) == 0)
        std::fputs(fmt, stdout);
    else
        std::printf(fmt, args...);
    std::printf("\n");
    std::fflush(stdout);
}

void fail(const QString &what)
{
    ++failures;
    line("  FAILED: %s", qPrintable(what));
}

const char *verdict(bool ok) { return ok ? "within" : "OVER"; }

// One goal: "GOAL <what>: <figure> (limit <limit>) within|OVER", the lines `./dev bench` is read by.
void goal(const char *what, double figure, double limit, const char *unit = "")
{
    line("GOAL %s: %.3f%s (limit %.2f%s) %s", what, figure, unit, limit, unit, verdict(figure <= limit));
}

// ---- decoders and models ------------------------------------------------------------------

struct DecoderSetup {
    qel::sim::QelType type = qel::sim::QelType::QEL2;
    int series = 3;
    int users = 0;
};

// The users `qelctl simulate --users N` holds: codes 1000, 1007, ..., both outputs momentary.
std::string simCode(int slot) { return std::to_string(1000 + 7 * slot); }

QStringList simOptions(const DecoderSetup &d)
{
    return {QStringLiteral("--type"), d.type == qel::sim::QelType::QEL2 ? QStringLiteral("QEL2") : QStringLiteral("QEL1"),
            QStringLiteral("--series"), QString::number(d.series), QStringLiteral("--users"),
            QString::number(d.users), QStringLiteral("--paced")};
}

qel::sim::SimConfig simConfig(const DecoderSetup &d, bool zeroDelays)
{
    qel::sim::SimConfig c;
    c.Type = d.type;
    c.Series = d.series;
    for (int slot = 0; slot < d.users; ++slot)
        c.Users.push_back({slot, simCode(slot), 1, 1});
    if (zeroDelays) {
        qel::sim::SimTiming &t = c.Timing;
        t.CommandMs = t.SettingWriteMs = t.UserWriteMs = t.InputReportMs = 0;
        t.ClearSeries3Ms = t.ClearSeries2Ms = 0;
    }
    return c;
}

// The model of a freshly started program, as qelctl builds it.
qel::GetModel startModel()
{
    const qel::SettingsModel start = qel::SettingsModel::Start();
    qel::GetModel m;
    m.Settings = start.Settings;
    m.Users = start.Users;
    return m;
}

// 800 users with varied codes and modes, to send and to write into files.
void fillUsers(qel::UserTable &users)
{
    for (int i = 0; i < qel::MaxUsers; ++i) {
        users[i].code = std::to_string(200000 + 37 * i);
        users[i].output1 = static_cast<std::uint8_t>(1 + i % 2);
        users[i].output2 = static_cast<std::uint8_t>(1 + (i / 2) % 2);
    }
}

class CountingPrompter : public qel::Prompter {
public:
    int Ask(const std::string &title, const std::string &text, const std::string &, int, int) override
    {
        ++asked;
        last = title + ": " + text;
        return 1;
    }
    int asked = 0;
    std::string last;
};

// The users a Get brought in against those the decoder holds.
QString compareWithSimulator(const qel::UserTable &users, int count)
{
    for (int i = 0; i < count; ++i) {
        if (users[i].code != simCode(i) || users[i].output1 != 1)
            return QStringLiteral("slot %1 holds \"%2\", the decoder \"%3\"")
                .arg(i)
                .arg(QString::fromStdString(users[i].code), QString::fromStdString(simCode(i)));
    }
    return {};
}

// The same exchange on the simulator's virtual clock, with and without its reply delays: the
// difference is the time the decoder model spends before it answers; what is left beyond the
// wire time is what the protocol itself waits (time-outs it runs into by design).
struct VirtualRun {
    double fullMs = 0, noDelayMs = 0;
    double DelayMs() const { return fullMs - noDelayMs; }
};
VirtualRun virtualRun(const DecoderSetup &d, const std::function<void(qel::Link &)> &exchange)
{
    double ms[2] = {};
    for (int zero = 0; zero < 2; ++zero) {
        qel::sim::DecoderSimulator decoder(simConfig(d, zero == 1));
        qel::sim::SimulatedLink link(decoder);
        link.Close();
        exchange(link);
        ms[zero] = static_cast<double>(link.NowNs()) / 1e6;
    }
    return {ms[0], ms[1]};
}

// ---- transfers ----------------------------------------------------------------------------

void benchGet(const QString &qelctl, const char *name, const DecoderSetup &d, int repeat)
{
    line("%s: Get of %d users from QEL%d series %d (paced simulator, pseudo-terminal)", name, d.users,
         static_cast<int>(d.type), d.series);
    SimulatorProcess sim(qelctl, simOptions(d));
    if (!sim.Started())
        return fail(sim.Error());

    std::vector<double> ratios, cpu;
    std::uint64_t bytes = 0;
    for (int r = 0; r < repeat; ++r) {
        qel::SerialPortLink serial(sim.Path());
        CountingLink link(serial);
        qel::Progress progress;
        CountingPrompter prompter;
        qel::GetModel model = startModel();
        const double c0 = ThreadCpuMs();
        const double t0 = NowMs();
        const qel::LinkResult result = qel::GetFromDecoder(link, progress, prompter, model, true, true);
        const double elapsed = NowMs() - t0;
        cpu.push_back(ThreadCpuMs() - c0);
        if (result != qel::LinkOk)
            return fail(QStringLiteral("the Get ended with result %1 (%2)").arg(result).arg(QString::fromStdString(prompter.last)));
        if (const QString diff = compareWithSimulator(model.Users, d.users); !diff.isEmpty())
            return fail(diff);
        bytes = link.Written + link.Received;
        ratios.push_back(elapsed / WireMs(bytes));
    }
    const VirtualRun v = virtualRun(d, [](qel::Link &l) {
        qel::Progress p;
        CountingPrompter q;
        qel::GetModel m = startModel();
        qel::GetFromDecoder(l, p, q, m, true, true);
    });
    const double wire = WireMs(bytes);
    const double ratio = Median(ratios);
    line("  time / wire time = %.3f  (%s %.2f; median of %d; %llu bytes both ways = %.1f ms on the wire)",
         ratio, verdict(ratio <= TransferBudget), TransferBudget, repeat,
         static_cast<unsigned long long>(bytes), wire);
    line("  the same Get on the simulator's virtual clock: %.3f x wire time (reply delays %.1f ms, "
         "the protocol's own waits %.1f ms)",
         v.fullMs / wire, v.DelayMs(), v.noDelayMs - wire);
    if (v.noDelayMs - wire > 1)
        line("  time / the virtual clock's time (wire, reply delays and the protocol's waits) = %.3f",
             ratio * wire / v.fullMs);
    line("  the program's own CPU time / wire time = %.3f", Median(cpu) / wire);
    // A decoder whose identification waits out a time-out by design (series 2) is held to the
    // time the protocol allows, not to the wire alone.
    if (v.noDelayMs - wire > 1)
        goal(qPrintable(QStringLiteral("%1 Get, time / its virtual-clock time").arg(QLatin1String(name))),
             ratio * wire / v.fullMs, TransferBudget);
    else
        goal(qPrintable(QStringLiteral("%1 Get, time / wire time").arg(QLatin1String(name))), ratio, TransferBudget);
}

void benchSend(const QString &qelctl, int repeat)
{
    const DecoderSetup d{qel::sim::QelType::QEL2, 3, 0};
    line("send800: Send of settings and 800 users to QEL2 series 3 (paced simulator, pseudo-terminal)");
    SimulatorProcess sim(qelctl, simOptions(d));
    if (!sim.Started())
        return fail(sim.Error());
    auto sendModel = [] {
        qel::GetModel m = startModel();
        fillUsers(m.Users);
        return m;
    };
    const VirtualRun v = virtualRun(d, [&](qel::Link &l) {
        qel::Progress p;
        CountingPrompter q;
        qel::GetModel m = sendModel();
        qel::SendToDecoder(l, p, q, m, true, true);
    });

    std::vector<double> ratios, cpu;
    std::uint64_t bytes = 0;
    for (int r = 0; r < repeat; ++r) {
        qel::SerialPortLink serial(sim.Path());
        CountingLink link(serial);
        qel::Progress progress;
        CountingPrompter prompter;
        qel::GetModel model = sendModel();
        const double c0 = ThreadCpuMs();
        const double t0 = NowMs();
        const qel::LinkResult result = qel::SendToDecoder(link, progress, prompter, model, true, true);
        const double elapsed = NowMs() - t0;
        cpu.push_back(ThreadCpuMs() - c0);
        if (result != qel::LinkOk)
            return fail(QStringLiteral("the Send ended with result %1 (%2)").arg(result).arg(QString::fromStdString(prompter.last)));
        bytes = link.Written + link.Received;
        ratios.push_back(elapsed / (WireMs(bytes) + v.DelayMs()));
    }
    // What was sent is what the decoder now holds.
    qel::SerialPortLink serial(sim.Path());
    qel::Progress progress;
    CountingPrompter prompter;
    qel::GetModel back = startModel();
    if (qel::GetFromDecoder(serial, progress, prompter, back, false, true) != qel::LinkOk)
        return fail(QStringLiteral("the Get after the Send failed"));
    const qel::GetModel sent = sendModel();
    for (int i = 0; i < qel::MaxUsers; ++i)
        if (!(back.Users[i] == sent.Users[i]))
            return fail(QStringLiteral("slot %1 reads back \"%2\" after the Send").arg(i).arg(QString::fromStdString(back.Users[i].code)));

    const double wire = WireMs(bytes);
    const double ratio = Median(ratios);
    line("  time / (wire time + modelled reply delays) = %.3f  (%s %.2f; median of %d)", ratio,
         verdict(ratio <= TransferBudget), TransferBudget, repeat);
    line("  %llu bytes both ways = %.1f ms on the wire; the simulator's reply delays %.1f ms; on its "
         "virtual clock the Send takes %.3f x (wire + delays)",
         static_cast<unsigned long long>(bytes), wire, v.DelayMs(), v.fullMs / (wire + v.DelayMs()));
    line("  the program's own CPU time / (wire time + reply delays) = %.3f", Median(cpu) / (wire + v.DelayMs()));
    goal("send800 Send, time / (wire time + reply delays)", ratio, TransferBudget);
}

QByteArray readBytes(const QString &path);

// ---- qelctl get as a whole process -----------------------------------------------------------

// `qelctl get PORT -o FILE` from its start to its exit, against the paced simulator: what a
// script that fetches a decoder's users waits for, process start and the file included.
void benchQelctl(const QString &qelctl, int repeat)
{
    const DecoderSetup d{qel::sim::QelType::QEL2, 3, 800};
    line("qelctl: qelctl get of 800 users to a file, as a whole process (QEL2 series 3, paced simulator)");
    SimulatorProcess sim(qelctl, simOptions(d));
    if (!sim.Started())
        return fail(sim.Error());

    // The same Get in this process gives the bytes on the wire and the file it must write.
    std::uint64_t bytes = 0;
    std::string expected;
    {
        qel::SerialPortLink serial(sim.Path());
        CountingLink link(serial);
        qel::Progress progress;
        CountingPrompter prompter;
        qel::GetModel model = startModel();
        if (qel::GetFromDecoder(link, progress, prompter, model, true, true) != qel::LinkOk)
            return fail(QStringLiteral("the Get in the bench failed (%1)").arg(QString::fromStdString(prompter.last)));
        bytes = link.Written + link.Received;
        qel::StringSink sink;
        qel::WriteSettingsFile(sink, model.Settings, model.Users);
        expected = sink.Bytes;
    }
    const VirtualRun v = virtualRun(d, [](qel::Link &l) {
        qel::Progress p;
        CountingPrompter q;
        qel::GetModel m = startModel();
        qel::GetFromDecoder(l, p, q, m, true, true);
    });
    const double wire = WireMs(bytes);
    const double budget = wire + v.DelayMs();

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("site.qel"));
    std::vector<double> ms;
    for (int r = 0; r < repeat; ++r) {
        QFile::remove(out);
        const ChildRun run = RunToExit(qelctl, {QStringLiteral("get"), sim.Path(), QStringLiteral("-o"), out}, 30000);
        if (!run.ok)
            return fail(run.error);
        if (readBytes(out).toStdString() != expected)
            return fail(QStringLiteral("qelctl get wrote another file than the Get in the bench"));
        ms.push_back(run.msToLine);
    }
    // The floor under any qelctl run: the process start, linking and exit alone.
    std::vector<double> bare;
    for (int r = 0; r < repeat; ++r) {
        const ChildRun run = RunToExit(qelctl, {QStringLiteral("--version")}, 10000);
        if (!run.ok)
            return fail(run.error);
        bare.push_back(run.msToLine);
    }
    const double whole = Median(ms);
    line("  whole process / (wire time + modelled reply delays) = %.3f  (%.0f ms / (%.1f + %.1f ms), median of %d)",
         whole / budget, whole, wire, v.DelayMs(), repeat);
    line("  whole process / wire time = %.3f; qelctl --version from start to exit %.1f ms; the protocol's own waits "
         "on the virtual clock %.1f ms",
         whole / wire, Median(bare), v.noDelayMs - wire);
    goal("qelctl get, whole process / (wire time + reply delays)", whole / budget, QelctlGetBudget);
}

// ---- the window's event loop during a Get ---------------------------------------------------

class PaintWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (active && e->type() == QEvent::Paint) {
            const double now = NowMs();
            if (last > 0 && now - last > 33 && qEnvironmentVariableIsSet("QELBENCH_GAPS")) {
                auto *bar = static_cast<QProgressBar *>(o);
                std::printf("    paint gap %.1f ms, bar now %d/%d\n", now - last, bar->value(), bar->maximum());
            }
            if (last > 0)
                longestGap = std::max(longestGap, now - last);
            last = now;
            ++paints;
        }
        return false;
    }
    bool active = false;
    int paints = 0;
    double last = 0, longestGap = 0;
};

// One exchange started by a button of the window, watched from its event loop.
struct WindowRun {
    double longestPause = 0, pauseAt = 0, longestPaintGap = 0, elapsedMs = 0, cpuMs = 0;
    int paints = 0;
};

WindowRun watchWindow(QPushButton *button, QProgressBar *bar)
{
    // A 5 ms timer: every gap between its ticks is time the event loop did not run.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    WindowRun run;
    double lastTick = 0;
    double t0start = NowMs();
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = NowMs();
        if (qEnvironmentVariableIsSet("QELBENCH_GAPS") && now - lastTick > 8)
            std::printf("    gap %.1f ms ending %.0f ms in, bar %d/%d\n", now - lastTick, now - t0start, bar->value(), bar->maximum());
        if (now - lastTick > run.longestPause) {
            run.longestPause = now - lastTick;
            run.pauseAt = now - t0start;
        }
        lastTick = now;
        ++ticks;
    });
    PaintWatch paints;
    bar->installEventFilter(&paints);
    paints.active = true;
    ticker.start();
    const double c0 = ThreadCpuMs();
    const double t0 = NowMs();
    lastTick = t0;
    t0start = t0;
    button->click();
    run.elapsedMs = NowMs() - t0;
    run.cpuMs = ThreadCpuMs() - c0;
    // The window repaints itself enabled again once the exchange has returned: that counts.
    const int ticksAtEnd = ticks;
    while (ticks < ticksAtEnd + 10)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    paints.active = false;
    bar->removeEventFilter(&paints);
    run.longestPaintGap = paints.longestGap;
    run.paints = paints.paints;
    return run;
}

// The window's own Get and Send of 800 users on the simulator's port, as an installer runs
// them: the exchange on its thread, the backup before the Send, the read-back after it and
// the communication log all on.
void benchWindow(const QString &qelctl, int repeat)
{
    const DecoderSetup d{qel::sim::QelType::QEL2, 3, 800};
    line("window: the window's event loop during its Get and its Send of 800 users (QEL2 series 3;");
    line("  the Send with backup, read-back and the communication log)");
    SimulatorProcess sim(qelctl, simOptions(d));
    if (!sim.Started())
        return fail(sim.Error());
    qel::SystemPortScanner::AddNamedPort(sim.Path());
    QTemporaryDir data; // the backups go here, not among the user's own
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    qel::MainWindow window;
    window.Transfer->Safety->BackupBeforeSendMenuItem->setChecked(true);
    window.Transfer->Safety->VerifyAfterSendMenuItem->setChecked(true);
    window.show();
    const double until = NowMs() + 5000;
    while (window.Transfer->PortName() != sim.Path() && NowMs() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window.Transfer->PortName() != sim.Path() || !window.GetButton->isEnabled())
        return fail(QStringLiteral("the simulator's port was never selected"));
    QStringList messages;
    qel::SetMessageDialogResponder([&messages](qel::TMessageForm &f) {
        messages << f.windowTitle() + QStringLiteral(": ") + f.memo()->text().simplified();
        f.button(1)->click();
    });
    struct Sample {
        std::vector<double> pause, paint, ratio, cpu;
        double pauseAt = 0;
    } get, send;
    const auto keep = [](Sample &s, const WindowRun &r, double virtualMs) {
        s.pause.push_back(r.longestPause);
        s.paint.push_back(r.longestPaintGap);
        s.ratio.push_back(r.elapsedMs / virtualMs);
        s.cpu.push_back(r.cpuMs / virtualMs);
        if (r.longestPause >= *std::max_element(s.pause.begin(), s.pause.end()))
            s.pauseAt = r.pauseAt;
    };
    // Wire times of the same exchanges, from their bytes counted on the simulator's own link.
    // The same exchanges on the simulator's virtual clock: wire time, the decoder's modelled
    // reply delays and the protocol's own waits, the least time the exchange can take.
    const auto wire = [&](bool sendToo) {
        qel::sim::DecoderSimulator decoder(simConfig(d, false));
        qel::sim::SimulatedLink simLink(decoder);
        simLink.Close();
        CountingLink counted(simLink);
        qel::Progress p;
        CountingPrompter q;
        qel::GetModel m = startModel();
        if (sendToo) {
            struct Kept : qel::BackupStore {
                bool Save(const std::string &, int, int, std::string &name) override
                {
                    name = "memory";
                    return true;
                }
            } backups;
            qel::SendSafety safety;
            safety.Backup = &backups;
            safety.Verify = true;
            for (int i = 0; i < d.users; ++i) // what the window sends: the users its Get brought
                m.Users[i] = {simCode(i), 1, 1};
            qel::SendToDecoderSafely(counted, p, q, m, true, true, safety);
        } else {
            qel::GetFromDecoder(counted, p, q, m, true, true);
        }
        return static_cast<double>(simLink.NowNs()) / 1e6;
    };
    const double getVirtual = wire(false), sendVirtual = wire(true);
    for (int r = 0; r < repeat; ++r) {
        keep(get, watchWindow(window.GetButton, window.ProgressBar), getVirtual);
        if (const QString diff = compareWithSimulator(window.Users, d.users); !diff.isEmpty())
            return fail(QStringLiteral("the window's Get: ") + diff + QStringLiteral("; messages: ") +
                        messages.join(QStringLiteral("; ")));
        keep(send, watchWindow(window.SendButton, window.ProgressBar), sendVirtual);
    }
    qel::SetMessageDialogResponder(nullptr);
    qunsetenv("XDG_DATA_HOME");
    if (!messages.isEmpty())
        return fail(QStringLiteral("messages: ") + messages.join(QStringLiteral("; ")));
    if (window.Transfer->Log->Store.Count() < 2)
        return fail(QStringLiteral("the exchanges are not in the communication log"));

    for (const auto &[name, s] : {std::pair<const char *, const Sample &>{"Get", get}, {"Send", send}}) {
        line("  %s: longest pause %.1f ms (median of %d; the longest of all %.1f ms, %.0f ms into the exchange), "
             "progress repainted at most %.1f ms apart; time %.3f x its virtual-clock time, the window's CPU %.3f x",
             name, Median(s.pause), repeat, *std::max_element(s.pause.begin(), s.pause.end()), s.pauseAt,
             Median(s.paint), Median(s.ratio), Median(s.cpu));
        goal(name == std::string("Get") ? "window Get of 800 users: longest event-loop pause"
                                        : "window Send of 800 users: longest event-loop pause",
             Median(s.pause), PauseBudgetMs, " ms");
        goal(name == std::string("Get") ? "window Get of 800 users: longest gap between progress repaints"
                                        : "window Send of 800 users: longest gap between progress repaints",
             Median(s.paint), RepaintBudgetMs, " ms");
    }
}

// ---- start-up -----------------------------------------------------------------------------

void benchStartup(const QString &program, const QString &bare, int repeat)
{
    line("startup: ruxs4-qel to its shown window under the offscreen platform");
    const long ownRss = OwnPeakRssKiB(); // a floor under the children's ru_maxrss, see RunToLine
    QTemporaryDir config;
    const QStringList env{QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("RUXS4_QEL_REPORT_SHOWN=1"),
                          QStringLiteral("XDG_CONFIG_HOME=") + config.path()};
    std::vector<double> appMs, bareMs, labelMs;
    long appRss = 0, bareRss = 0;
    for (int r = 0; r < repeat; ++r) { // alternated, so all three see the same load
        const ChildRun b = RunToLine(bare, {}, env, "shown\n", 20000);
        const ChildRun a = RunToLine(program, {}, env, "shown\n", 20000);
        const ChildRun l = RunToLine(bare, {QStringLiteral("--label")}, env, "shown\n", 20000);
        for (const ChildRun *run : {&a, &b, &l})
            if (!run->ok)
                return fail(run->error);
        appMs.push_back(a.msToLine);
        bareMs.push_back(b.msToLine);
        labelMs.push_back(l.msToLine);
        appRss = std::max(appRss, a.maxRssKiB);
        bareRss = std::max(bareRss, b.maxRssKiB);
    }
    const double app = Median(appMs), base = Median(bareMs), label = Median(labelMs);
    line("  start-up / bare QApplication+QWidget start-up = %.2f  (%.0f ms / %.0f ms, median of %d)", app / base,
         app, base, repeat);
    // Context for the goal: what showing any text at all costs over the bare window.
    line("  the bare window with one label / the bare window = %.2f  (%.0f ms); start-up / that window = %.2f",
         label / base, label, app / label);
    line("  peak memory / bare QApplication+QWidget = %.2f  (ru_maxrss %.1f MiB / %.1f MiB; this bench %.1f MiB)",
         static_cast<double>(appRss) / static_cast<double>(bareRss), appRss / 1024.0, bareRss / 1024.0,
         ownRss / 1024.0);
    goal("start-up, first painted window / bare window", app / base, StartupBudget);
    goal("peak memory / bare window", static_cast<double>(appRss) / static_cast<double>(bareRss), MemoryBudget);
    if (bareRss <= ownRss)
        fail(QStringLiteral("the children's peak memory is hidden under this bench's own"));
}

// ---- files --------------------------------------------------------------------------------

double timeMedian(int repeat, const std::function<void()> &f)
{
    std::vector<double> t;
    for (int r = 0; r < repeat; ++r) {
        const double t0 = NowMs();
        f();
        t.push_back(NowMs() - t0);
    }
    return Median(t);
}

bool saveBytes(const QString &path, const std::string &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) && f.commit();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qel::SettingsModel fileModel()
{
    qel::SettingsModel m = qel::SettingsModel::Start();
    m.Settings.DecoderType = 1;
    m.RunTypeRule();
    fillUsers(m.Users);
    return m;
}

// The window's own File commands: Load Settings, Save Settings and Export Users, each with
// its file chosen and the overwrite question answered Yes, the window repainted after a load.
void benchFiles(int repeat)
{
    line("files: the window's load, save and export of an 800-user settings file (QEL2 series 3)");
    QTemporaryDir dir;
    const QString qelPath = dir.filePath(QStringLiteral("users.qel"));
    const QString csvPath = dir.filePath(QStringLiteral("users.csv"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));
    const qel::SettingsModel model = fileModel();

    qel::StringSink qel, csv;
    qel::WriteSettingsFile(qel, model.Settings, model.Users);
    qel::WriteUserExport(csv, model.Users);
    if (!saveBytes(qelPath, qel.Bytes))
        return fail(QStringLiteral("cannot write %1").arg(qelPath));

    qel::MainWindow window;
    window.CheckPortTimer->stop();
    window.show();
    QCoreApplication::processEvents();
    QString chosen;
    window.Files->SetFileNameChooser([&chosen](const qel::FileDialogRequest &) { return chosen; });
    QStringList messages;
    qel::SetMessageDialogResponder([&messages](qel::TMessageForm &f) {
        messages << f.windowTitle();
        f.button(1)->click(); // Yes to "Overwrite existing file?"
    });

    const double load = timeMedian(repeat, [&] {
        window.Users.Clear();
        window.Files->LoadSettingsFromFile(qelPath);
        QCoreApplication::processEvents(); // the window shows what was loaded
    });
    const double read = timeMedian(repeat, [&] { (void)readBytes(qelPath); });
    const bool loaded = window.Users == model.Users;

    chosen = qelPath;
    const double save = timeMedian(repeat, [&] { window.Files->SaveSettingsMenuItemClick(); });
    const double plainQel = timeMedian(repeat, [&] { saveBytes(plainPath, qel.Bytes); });
    chosen = csvPath;
    const double exportMs = timeMedian(repeat, [&] { window.Files->ExportUsersMenuItemClick(); });
    const double plainCsv = timeMedian(repeat, [&] { saveBytes(plainPath, csv.Bytes); });
    qel::SetMessageDialogResponder(nullptr);

    if (!loaded)
        return fail(QStringLiteral("the loaded file does not give the window its users"));
    if (messages.size() != 2 * repeat - 1 || messages.contains(QStringLiteral("Error")))
        return fail(QStringLiteral("unexpected messages: %1").arg(messages.join(QStringLiteral(", "))));
    if (readBytes(csvPath).toStdString() != csv.Bytes || readBytes(qelPath).toStdString() != qel.Bytes)
        return fail(QStringLiteral("a saved file does not hold what the window holds"));

    line("  load / plain read of its %zu bytes = %.1f  (median of %d; %.2f ms / %.3f ms)", qel.Bytes.size(),
         load / read, repeat, load, read);
    line("  save / plain write of the same bytes = %.2f  (%.2f ms / %.2f ms; both through a synced temporary file)",
         save / plainQel, save, plainQel);
    line("  export / plain write of its %zu bytes = %.2f  (%.2f ms / %.2f ms)", csv.Bytes.size(),
         exportMs / plainCsv, exportMs, plainCsv);
}

// ---- undo ---------------------------------------------------------------------------------

// Undo and Redo of one step that changed all 800 users, each through the window's own command
// and repainted, against one frame at 60 Hz: the window must not stutter on the biggest step.
void benchUndo(int repeat)
{
    line("undo: Undo and Redo of an 800-user step in the window (QEL2 series 3), repainted");
    qel::MainWindow window;
    window.CheckPortTimer->stop();
    window.show();
    QCoreApplication::processEvents();
    window.DecoderType->setCurrentIndex(1);
    window.Settings->DecoderTypeSeriesChange(window.DecoderType);
    window.Undo->Checkpoint();
    const qel::SettingsModel empty = qel::ModelOfWindow(window);
    fillUsers(window.Users);
    window.Grid->CodesScrollBarChange();
    window.Undo->Checkpoint();
    const qel::SettingsModel filled = qel::ModelOfWindow(window);
    if (window.Undo->History().UndoName() != "Edit (800 users)")
        return fail(QStringLiteral("the step is %1").arg(QString::fromStdString(window.Undo->History().UndoName())));

    std::vector<double> undo, redo;
    bool right = true;
    for (int r = 0; r < repeat; ++r) {
        double t0 = NowMs();
        window.Undo->UndoMenuItemClick();
        QCoreApplication::processEvents();
        undo.push_back(NowMs() - t0);
        right = right && qel::ModelOfWindow(window) == empty;
        t0 = NowMs();
        window.Undo->RedoMenuItemClick();
        QCoreApplication::processEvents();
        redo.push_back(NowMs() - t0);
        right = right && qel::ModelOfWindow(window) == filled;
    }
    if (!right)
        return fail(QStringLiteral("undo or redo did not give back the states"));
    const double frame = 1000.0 / 60.0;
    line("  undo / one frame = %.3f, redo / one frame = %.3f  (median of %d; %.2f ms / %.2f ms)",
         Median(undo) / frame, Median(redo) / frame, repeat, Median(undo), Median(redo));
    goal("undo of an 800-user step", Median(undo), PauseBudgetMs, " ms");
    goal("redo of an 800-user step", Median(redo), PauseBudgetMs, " ms");
}

// ---- import ---------------------------------------------------------------------------------

// 800 rows of a tenant list imported into an empty 800-user table: the plan alone (what
// qelctl import does), and the window's whole command (preview filled, applied, shown).
void benchImport(int repeat)
{
    line("import: 800 CSV rows (user, name, code, door 1, door 2) into an empty 800-user table");
    std::string csv = "user;name;code;door 1;door 2\r\n";
    for (int u = 0; u < 800; ++u)
        csv += std::to_string(u) + ";\"Tenant " + std::to_string(u) + ", Flat " + std::to_string(u / 4) + "\";" +
               std::to_string(100000 + 7 * u) + ";Momentary;Toggle\r\n";
    qel::UserTable empty;
    qel::ImportPlan plan;
    const double core = timeMedian(repeat, [&] { plan = qel::PlanUserImport(csv, empty, "2468"); });
    const double parse = timeMedian(repeat, [&] { (void)qel::ParseCsv(csv, ';'); });
    if (plan.New != 800 || plan.Skipped != 0)
        return fail(QStringLiteral("the plan is %1").arg(QString::fromStdString(qel::ImportSummary(plan))));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tenants.csv"));
    if (!saveBytes(path, csv))
        return fail(QStringLiteral("cannot write %1").arg(path));
    qel::MainWindow window;
    window.CheckPortTimer->stop();
    window.show();
    window.DecoderType->setCurrentIndex(1);
    window.Settings->DecoderTypeSeriesChange(window.DecoderType);
    QCoreApplication::processEvents();
    window.Files->SetFileNameChooser([&path](const qel::FileDialogRequest &) { return path; });
    window.Files->SetImportConfirm([](qel::ImportDialog &) { return true; });
    const double whole = timeMedian(repeat, [&] {
        window.Users.Clear();
        window.Users.ActiveUserCount = 800;
        window.Files->ImportUsersMenuItemClick();
        QCoreApplication::processEvents();
    });
    if (window.Users[799].name != "Tenant 799, Flat 199")
        return fail(QStringLiteral("the window does not hold the imported users"));
    line("  plan / parse alone = %.2f  (median of %d; %.2f ms / %.2f ms)", core / parse, repeat, core, parse);
    line("  window's Import Users / 100 ms = %.2f  (%.2f ms: preview of 800 rows, applied, shown)", whole / 100.0,
         whole);
    goal("import of 800 rows (plan)", core, 100.0, " ms");
    goal("import of 800 rows (window)", whole, 100.0, " ms");
}

// ---- the report as PDF ----------------------------------------------------------------------

void benchPdf(int repeat)
{
    line("pdf: the report of settings and 800 users to a PDF file");
    QTemporaryDir dir;
    const qel::SettingsModel model = fileModel();
    qel::ReportJob job;
    const qel::PrintPreferences prefs;
    job.input.options = {true, true, false};
    job.input.settings = qel::ShownSettingsText(model.Settings, model.DefaultCodeModeEntryCount);
    job.input.users = &model.Users;
    job.margins = {double(prefs.TopMargin), double(prefs.BottomMargin), double(prefs.LeftMargin),
                   double(prefs.RightMargin)};
    job.font = qel::ReportFont(prefs);

    qel::ReportLayout layout;
    bool printed = true;
    const QString reportPath = dir.filePath(QStringLiteral("report.pdf"));
    const double report = timeMedian(repeat, [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(reportPath);
        printed = qel::PrintReport(printer, job, &layout) == qel::PrintOutcome::Printed && printed;
    });
    if (!printed || layout.totalPages < 1 || QFileInfo(reportPath).size() == 0)
        return fail(QStringLiteral("the report was not printed"));

    // The same texts at the same places, drawn plainly: what any PDF of this content costs.
    const double plain = timeMedian(repeat, [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("plain.pdf")));
        QPainter painter(&printer);
        painter.setFont(job.font);
        const QFontMetrics metrics(job.font, &printer);
        bool first = true;
        for (const qel::ReportPage &p : layout.pages) {
            if (!first)
                printer.newPage();
            first = false;
            for (const qel::PlacedText &t : p.texts)
                painter.drawText(t.x, t.y + metrics.ascent(), QString::fromStdString(t.text));
        }
    });
    line("  report / the same texts drawn plainly into a PDF = %.2f  (%d pages, %d rows; median of %d)",
         report / plain, layout.totalPages, layout.rowCount, repeat);
    line("  (absolute: report %.0f ms, plain %.0f ms)", report, plain);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList only;
    int repeat = 3;
    // --smoke: each benchmark once, for the test suite, which checks that they run, not their
    // medians.
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--only") && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
        else if (a == QLatin1String("--repeat") && i + 1 < argc)
            repeat = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--smoke"))
            smoke = true;
        else {
            std::fprintf(stderr, "usage: qelbench [--only get800,get400,send800,window,qelctl,startup,files,pdf,undo,import] [--repeat N] [--smoke]\n");
            return 64;
        }
    }
    const auto atLeast = [&](int n) { return smoke ? 1 : std::max(n, repeat); };
    if (smoke)
        repeat = 1;
    const auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    const QString dirPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    const QString qelctl = dirPath + QStringLiteral("/qelctl");
    const QString program = dirPath + QStringLiteral("/ruxs4-qel");
    const QString bare = dirPath + QStringLiteral("/qelbench-bare-window");

    double load[3] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = -1;
        std::fclose(f);
    }
    line("qelbench: load average %.2f %.2f %.2f", load[0], load[1], load[2]);

    // First, while this process is small: its own peak would show in the children's.
    if (wanted("startup"))
        benchStartup(program, bare, atLeast(5));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's own settings store.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);

    if (wanted("get800"))
        benchGet(qelctl, "get800", {qel::sim::QelType::QEL2, 3, 800}, repeat);
    if (wanted("get400"))
        benchGet(qelctl, "get400", {qel::sim::QelType::QEL2, 2, 400}, repeat);
    if (wanted("send800"))
        benchSend(qelctl, std::max(1, repeat / 2));
    if (wanted("window"))
        benchWindow(qelctl, atLeast(5));
    if (wanted("qelctl"))
        benchQelctl(qelctl, atLeast(5));
    if (wanted("files"))
        benchFiles(atLeast(20));
    if (wanted("pdf"))
        benchPdf(atLeast(3));
    if (wanted("undo"))
        benchUndo(atLeast(20));
    if (wanted("import"))
        benchImport(atLeast(10));
    return failures == 0 ? 0 : 1;
}
