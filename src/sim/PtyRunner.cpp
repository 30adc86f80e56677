/*
 * Serves a simulated decoder on a pseudo-terminal, which a program can open like a serial port, in
 * real time. Open creates the terminal and starts the clock, and has to succeed before Serve is
 * called. Serve then loops in one thread: it moves the decoder up to the present, writes the
 * replies that are due, sleeps until the next event or input, and passes on what the program
 * wrote. Opening and closing of the port are deduced from the hang-up state of the master side.
 */
#include "sim/PtyRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace qel::sim {

namespace {
std::uint64_t monotonicNs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Waits for the pseudo-terminal up to ns. Where the wait can be given in nanoseconds, reply
// bytes leave at their own time instead of in bursts at whole milliseconds, which would add
// up to a millisecond to every reply the program waits for.
int waitReadable(pollfd *fds, nfds_t n, std::uint64_t ns)
{
#if defined(__linux__)
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // The null signal mask leaves the caller's mask as it is, so a signal can still interrupt the
    // wait.
    return ppoll(fds, n, &ts, nullptr);
#else
    // Rounds up to whole milliseconds: 86,806 ns becomes 1 ms. Rounded down it would be 0, and the
    // loop would spin until the byte is due.
    return poll(fds, n, static_cast<int>((ns + NsPerMs - 1) / NsPerMs));
#endif
}

void sleepNs(std::uint64_t ns)
{
    // A signal may end the sleep early; that is harmless, as the callers go round their loop and
    // look at the clock again.
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);
}
} // namespace

PtyRunner::PtyRunner(DecoderSimulator &decoder) : decoder_(decoder) {}

PtyRunner::~PtyRunner()
{
    if (master_ >= 0)
        close(master_);
}

// Decoder time counts from Open, in nanoseconds.
std::uint64_t PtyRunner::now() const { return monotonicNs() - start_; }

bool PtyRunner::Open(std::string *error)
{
    int slave = -1;
    char name[256] = {};
    termios tio{};
    // Raw mode turns off echo, line editing and newline translation, so all byte values pass
    // unchanged in both directions.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    if (openpty(&master_, &slave, name, &tio, nullptr) != 0) {
        if (error)
            *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // Let go of the terminal side: from now on a hang-up on the master means "port closed".
    close(slave);
    // Non-blocking, so that a program that stops reading makes write fail with EAGAIN instead of
    // halting the whole loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Keeps the master out of programs started by exec; a copy held there would keep the terminal
    // alive after this one is closed.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    path_ = name;
    start_ = monotonicNs();
    return true;
}

// Returns 0 once *stop is set, or the errno of a failed write or wait. toggleProgramMode may be
// null.
int PtyRunner::Serve(volatile std::sig_atomic_t *stop, volatile std::sig_atomic_t *toggleProgramMode)
{
    // A signal that lands just before the wait does not interrupt it, so this cap bounds how long
    // a stop or toggle can go unnoticed.
    constexpr std::uint64_t maxWaitNs = 200 * NsPerMs;
    constexpr std::uint64_t closedPollNs = 20 * NsPerMs;
    bool portOpen = false;
    std::vector<std::uint8_t> buf(4096);
    while (!*stop) {
        if (toggleProgramMode && *toggleProgramMode) {
            *toggleProgramMode = 0;
            decoder_.SetProgramMode(!decoder_.ProgramMode());
            std::fprintf(stderr, "qelctl simulate: program mode %s\n", decoder_.ProgramMode() ? "on" : "off");
        }
        std::uint64_t t = now();
        decoder_.AdvanceTo(t);

        // Hand over every reply byte whose time has come.
        if (portOpen) {
            // Replies beyond the buffer size stay queued; being overdue, they make the next wait
            // zero and go out on the following pass.
            std::size_t n = std::min(decoder_.OutputArrivedBy(t), buf.size());
            if (n > 0) {
                decoder_.CopyOutput(buf.data(), n);
                const ssize_t w = write(master_, buf.data(), n);
                if (w > 0 && Trace)
                    Trace->Wrote(buf.data(), static_cast<std::size_t>(w));
                // Removes just the bytes the terminal took. After a partial write, EAGAIN, EIO or
                // EINTR the rest stays queued and is tried again.
                if (w > 0)
                    decoder_.PopOutput(static_cast<std::size_t>(w));
                else if (w < 0 && errno == EAGAIN)
                    sleepNs(NsPerMs); // the program is not reading: do not spin
                else if (w < 0 && errno != EIO && errno != EINTR)
                    return errno;
            }
        } else {
            decoder_.DiscardOutputUpTo(t); // nobody listens
        }

        const std::uint64_t next = std::min(decoder_.FirstOutputDue(), decoder_.NextEventTime());
        // With nothing scheduled the wait is the full cap; an event already overdue gives 0 rather
        // than letting the unsigned subtraction wrap.
        std::uint64_t waitNs = next == UINT64_MAX ? maxWaitNs : (next > t ? std::min(next - t, maxWaitNs) : 0);
        pollfd fds[2] = {{master_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
        pollfd &p = fds[0];
        const int r = waitReadable(fds, inputFd_ >= 0 ? 2 : 1, waitNs);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Time has passed during the wait, so the clock is read again before anything is stamped
        // with it.
        t = now();
        // A false result from the handler ends the watching of this input; the port goes on being
        // served.
        if (inputFd_ >= 0 && fds[1].revents && !onInput_(t))
            inputFd_ = -1;
        if (p.revents & POLLHUP) {
            if (portOpen) {
                portOpen = false;
                decoder_.PortClosed(t);
                if (Trace)
                    Trace->Mark(CommRecorder::Kind::Close);
            }
            // A hang-up makes the wait return at once, so this sleep is what keeps a closed port
            // from spinning. It lasts between 1 and 20 ms: a planned wait of 200 ms is cut to 20.
            sleepNs(std::min(std::max<std::uint64_t>(waitNs, NsPerMs), closedPollNs));
            continue;
        }
        // Hang-up is reported without being asked for, so its absence, even after a wait that
        // timed out, means a program holds the port. The decoder hears of the opening before it
        // gets the first byte.
        if (!portOpen) {
            portOpen = true;
            decoder_.PortOpened(t);
            if (Trace)
                Trace->Mark(CommRecorder::Kind::Open);
        }
        if (p.revents & POLLIN) {
            const ssize_t n = read(master_, buf.data(), buf.size());
            if (n > 0 && Trace)
                Trace->Read(buf.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n), -1);
            // Bytes read together share one arrival time. A failed read gives -1 and the loop body
            // does not run.
            for (ssize_t i = 0; i < n; ++i)
                decoder_.Receive(buf[static_cast<std::size_t>(i)], t);
        }
    }
    return 0;
}

} // namespace qel::sim
