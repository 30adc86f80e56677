/*
 * Measures the benchmarks' subjects: CPU time and peak memory of the bench itself, the bytes
 * crossing a link, and child processes under a clock. Times of day come from NowMs, so a link's
 * time stamps and a child's run time can be compared. RunToLine and RunToExit both spawn a child,
 * wait under a deadline and reap it with wait4, which also yields its memory figure; a failure
 * comes back as ok false with a text in error. SimulatorProcess does its start-up in the
 * constructor, so callers check Started() before using Path().
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qelbench {

// Seconds and microseconds are summed separately before scaling: 1 s user with 250000 us and 0 s
// system with 50000 us give 1000 + 300 = 1300 ms.
double ThreadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long OwnPeakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Takes its own copy, so sorting leaves the caller's samples in their order. An even count
// averages the middle two: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. No samples give 0, which a caller
// must not divide by.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// ---- CountingLink ---------------------------------------------------------------------------

bool CountingLink::Open()
{
    // The pump is copied here and not in Read, so it has to be set before Open. It replaces a pump
    // the inner link already had, even when none is set on this one.
    inner_.OnPump = OnPump;
    return inner_.Open();
}

void CountingLink::Write(const std::uint8_t *data, std::size_t n)
{
    // Tested before the count grows, so later writes leave the first time stamp alone.
    if (Written == 0)
        FirstWriteAt = NowMs();
    Written += n;
    inner_.Write(data, n);
}

std::size_t CountingLink::Read(std::uint8_t *data, std::size_t n)
{
    inner_.SetReadTotalConstant(ReadTotalConstant());
    const std::size_t got = inner_.Read(data, n);
    Received += got;
    // A read that brings nothing leaves LastReadAt at the last real byte, so a closing time-out
    // does not count.
    if (got > 0)
        LastReadAt = NowMs();
    return got;
}

void CountingLink::Idle() { inner_.Idle(); }

// ---- SimulatorProcess -----------------------------------------------------------------------

SimulatorProcess::SimulatorProcess(const QString &qelctl, const QStringList &options)
{
    process_.setProgram(qelctl);
    process_.setArguments(QStringList{QStringLiteral("simulate")} + options);
    // Error output is kept apart so that it cannot mix with the port's path, and can be quoted if
    // no path comes.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("cannot start %1").arg(qelctl);
        return;
    }
    QByteArray out;
    const double until = NowMs() + 10000;
    // Waits in slices of 200 ms, up to 10 s, for a whole line, since the path may arrive in
    // pieces. A simulator that has ended stops the wait early.
    while (!out.contains('\n') && NowMs() < until) {
        if (!process_.waitForReadyRead(200) && process_.state() != QProcess::Running)
            break;
        out += process_.readAllStandardOutput();
    }
    const QString path = QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
    if (path.isEmpty()) {
        error_ = QStringLiteral("the simulator gave no port: %1")
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
        return;
    }
    // O_NOCTTY keeps the terminal from becoming the bench's controlling one, and O_CLOEXEC keeps
    // this descriptor out of programs started later.
    holder_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (holder_ < 0) {
        error_ = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Set last, because Started() tests this path: an earlier return leaves it empty.
    path_ = path;
}

SimulatorProcess::~SimulatorProcess()
{
    if (holder_ >= 0)
        ::close(holder_);
    if (process_.state() != QProcess::NotRunning) {
        // Asks the simulator to end first and kills it after 3 s without an exit.
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

// ---- RunToLine ------------------------------------------------------------------------------

ChildRun RunToLine(const QString &program, const QStringList &args, const QStringList &extraEnv,
                   const QByteArray &line, int timeoutMs)
{
    ChildRun run;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made by adddup2 as its
    // standard output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.error = QStringLiteral("pipe failed");
        return run;
    }
    std::vector<QByteArray> argBytes{program.toLocal8Bit()};
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    // These pointers lead into argBytes, which must stay unchanged until the spawn has returned.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envBytes;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its equals sign, so replacing QT_QPA_PLATFORM= does not also drop a
        // longer name such as QT_QPA_PLATFORM_PLUGIN_PATH=.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const QString &x) {
            return x.toLocal8Bit().startsWith(name);
        });
        if (!replaced)
            envBytes.push_back(entry);
    }
    for (const QString &x : extraEnv)
        envBytes.push_back(x.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The offscreen platform's warnings would drown the figures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double started = NowMs();
    // posix_spawn does not search PATH, and it returns its error number instead of setting errno,
    // hence strerror(rc) below.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        run.error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
        return run;
    }

    QByteArray out;
    bool seen = false;
    for (;;) {
        // Worked out afresh each round, so an interrupted poll does not lengthen the deadline.
        // Less than 1 ms left truncates to 0 and ends the wait.
        const int left = static_cast<int>(started + timeoutMs - NowMs());
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break; // the child closed its output without the line
        out.append(buf, static_cast<int>(n));
        // Searches all output so far, since a line can be split between reads: "sho" and then
        // "wn\n".
        if (out.contains(line)) {
            run.msToLine = NowMs() - started;
            seen = true;
            break;
        }
    }
    if (!seen)
        ::kill(pid, SIGKILL);
    // Drain the rest so a child writing more does not block on a full pipe.
    int status = 0;
    rusage usage{};
    for (;;) {
        // Reaps without blocking, so the pipe can be emptied between tries. The usage is this
        // child's, not a maximum over all children run so far.
        const pid_t w = wait4(pid, &status, WNOHANG, &usage);
        if (w == pid)
            break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[512];
            // After end of file poll returns at once, so this short sleep keeps the loop from
            // spinning until the child exits.
            if (::read(fds[0], buf, sizeof buf) <= 0)
                ::usleep(1000);
        }
        // The limit counts from the start, not from the line: with a time-out of 20000 ms the
        // child is killed after 30000 ms. The blocking wait4 then reaps it.
        if (NowMs() - started > timeoutMs + 10000) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
    }
    ::close(fds[0]);
    run.maxRssKiB = usage.ru_maxrss;
    run.ok = seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.error = seen ? QStringLiteral("%1 did not end cleanly").arg(program)
                         : QStringLiteral("%1 never reported its window shown").arg(program);
    return run;
}

// ---- RunToExit ------------------------------------------------------------------------------

ChildRun RunToExit(const QString &program, const QStringList &args, int timeoutMs)
{
    ChildRun run;
    std::vector<QByteArray> argBytes{program.toLocal8Bit()};
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no pipe to fill, the child cannot block on its output and the bench has nothing to read
    // meanwhile.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double started = NowMs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
        return run;
    }
    // Waited for without polling: a polling bench would take CPU time from the child it times.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t w = wait4(pid, &status, WNOHANG, &usage);
        if (w == pid)
            break;
        const double left = started + timeoutMs - NowMs();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            if (pidfd >= 0)
                ::close(pidfd);
            run.error = QStringLiteral("%1 did not end within %2 ms").arg(program).arg(timeoutMs);
            return run;
        }
        // The pidfd becomes readable when the child ends, and wait4 then reaps it. If no pidfd
        // could be had, 1 ms sleeps take its place.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // Rounded up: 0.4 ms left would otherwise become a time-out of 0 and a busy loop.
            poll(&p, 1, static_cast<int>(left) + 1);
        } else {
            ::usleep(1000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    run.msToLine = NowMs() - started;
    run.maxRssKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A child ended by a signal has no exit status and is reported as -1.
    if (!run.ok)
        run.error = QStringLiteral("%1 ended with status %2").arg(program).arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return run;
}

} // namespace qelbench
