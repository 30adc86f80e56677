#pragma once
// What keeps the codes a process holds from ending up where others read them: no core dump
// of its memory, and no scratch file left behind when a signal ends it.
#include <filesystem>

namespace qel {

// Turns core dumps off for this process (and what it starts): a dump would hold every code
// in memory. Does nothing where the system has no such switch.
void DisableCoreDumps();

// While an instance holds paths, file and then folder are removed if SIGINT, SIGTERM or
// SIGHUP ends the process, once RemoveScratchOnStopSignals has set up the handlers. Up to
// eight at a time; a further one is simply not covered. Declare it before the scratch folder
// it covers, so that the folder is gone before the paths are let go.
class RemoveOnStopSignal {
public:
    RemoveOnStopSignal() = default;
    ~RemoveOnStopSignal();
    RemoveOnStopSignal(const RemoveOnStopSignal &) = delete;
    RemoveOnStopSignal &operator=(const RemoveOnStopSignal &) = delete;
    void Cover(const std::filesystem::path &file, const std::filesystem::path &folder);

private:
    int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back for this thread while it lives, so that a scratch
// folder is not made and left uncovered between its creation and Cover.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    unsigned char saved_[256] = {}; // the thread's signal mask before
};

// Installs the handlers: each removes what is registered, then ends the process by the same
// signal as it would have ended without them.
void RemoveScratchOnStopSignals();

} // namespace qel
