/*
 * Keeps a process's memory out of core dumps and removes its scratch files when a stop signal ends
 * it. RemoveOnStopSignal objects and the signal handler share a fixed table of paths: Cover fills
 * a slot, the destructor frees it, and the handler walks the slots in use.
 */
#include "files/ProcessPrivacy.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace qel {

void DisableCoreDumps()
{
#ifndef _WIN32
    // Zero for both the soft and the hard limit, so an unprivileged process cannot raise it again.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // Also keeps other processes of the same user from attaching to read the memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
}

namespace {

// Filled before the slot is marked in use, so a handler only ever sees whole paths.
struct Scratch {
    // The handler reads this flag first and leaves the slot's paths alone while it is false.
    std::atomic<bool> used{false};
    char file[4096] = {};
    char folder[4096] = {};
};
std::array<Scratch, 8> scratch;

// Works on plain char arrays with unlink and rmdir, which may be called in a signal handler;
// building a path or string could allocate.
extern "C" void removeScratchAndStop(int signal)
{
#ifndef _WIN32
    for (Scratch &s : scratch) {
        if (!s.used.load())
            continue;
        // The file goes first, because rmdir removes only an empty folder.
        if (s.file[0])
            ::unlink(s.file);
        if (s.folder[0])
            ::rmdir(s.folder);
    }
#endif
    // Without the default action back in place, the raise would lead into this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void copyPath(char (&to)[4096], const std::filesystem::path &from)
{
    const std::string text = from.string();
    // A path that doesn't fit with its terminator becomes empty, which the handler skips; a cut
    // one could name something else.
    if (text.size() >= sizeof to) {
        to[0] = 0;
        return;
    }
    std::memcpy(to, text.c_str(), text.size() + 1);
}

} // namespace

void RemoveOnStopSignal::Cover(const std::filesystem::path &file, const std::filesystem::path &folder)
{
    // A second Cover gives up the earlier slot, so an instance holds at most one.
    if (slot_ >= 0)
        scratch[static_cast<std::size_t>(slot_)].used.store(false);
    slot_ = -1;
    for (std::size_t i = 0; i < scratch.size(); ++i) {
        Scratch &s = scratch[i];
        if (s.used.load())
            continue;
        copyPath(s.file, file);
        copyPath(s.folder, folder);
        s.used.store(true);
        slot_ = static_cast<int>(i);
        return;
    }
}

StopSignalsHeld::StopSignalsHeld()
{
#ifndef _WIN32
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t *>(saved_));
#endif
}

StopSignalsHeld::~StopSignalsHeld()
{
#ifndef _WIN32
    // Puts back the earlier mask rather than unblocking, so signals already held before stay held.
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(saved_), nullptr);
#endif
}

RemoveOnStopSignal::~RemoveOnStopSignal()
{
    if (slot_ >= 0)
        scratch[static_cast<std::size_t>(slot_)].used.store(false);
}

void RemoveScratchOnStopSignals()
{
    std::signal(SIGINT, removeScratchAndStop);
    std::signal(SIGTERM, removeScratchAndStop);
#ifdef SIGHUP
    std::signal(SIGHUP, removeScratchAndStop);
#endif
}

} // namespace qel
