#pragma once
// What keeps the codes a process holds from ending up where others read them: no core dump
// of its memory, and no scratch file left behind when a signal ends it.
#include <filesystem>

namespace qel {

// Turns core dumps off for this process (and what it starts): a dump would hold every code
// in memory. Does nothing where the system has no such switch.
void DisableCoreDumps();

// While an instance lives, file and then folder are removed if SIGINT, SIGTERM or SIGHUP
// ends the process, once RemoveScratchOnStopSignals has set up the handlers. Up to eight at
// a time; a further one is simply not covered.
class RemoveOnStopSignal {
public:
    RemoveOnStopSignal(const std::filesystem::path &file, const std::filesystem::path &folder);
    ~RemoveOnStopSignal();
    RemoveOnStopSignal(const RemoveOnStopSignal &) = delete;
    RemoveOnStopSignal &operator=(const RemoveOnStopSignal &) = delete;

private:
    int slot_ = -1;
};

// Installs the handlers: each removes what is registered, then ends the process by the same
// signal as it would have ended without them.
void RemoveScratchOnStopSignals();

} // namespace qel
