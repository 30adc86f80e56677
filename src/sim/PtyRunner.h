#pragma once
// Serves a DecoderSimulator on a pseudo-terminal in real time, so the program's real serial
// stack talks to it as to a decoder behind an interface module. POSIX only.
//
// The runner keeps no descriptor of the terminal side open itself, so it can tell when the
// program opens and closes the port (the master reports a hang-up while nobody holds the
// terminal side); the simulator's bulk-add code stream is driven by that.
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/CommLog.h"
#include "sim/DecoderSimulator.h"

namespace qel::sim {

class PtyRunner {
public:
    explicit PtyRunner(DecoderSimulator &decoder);
    ~PtyRunner();
    PtyRunner(const PtyRunner &) = delete;
    PtyRunner &operator=(const PtyRunner &) = delete;

    // Creates the pseudo-terminal (raw, 115200 8N1). False, with the reason, on failure.
    bool Open(std::string *error);
    // The device path the program opens, for example /dev/pts/3.
    const std::string &Path() const { return path_; }

    // Serves until *stop is set (from a signal handler). When *toggleProgramMode is set, the
    // decoder's program mode flips (the installer pressing the button) and the flag clears.
    // Returns 0, or the errno of a failure of the pseudo-terminal.
    int Serve(volatile std::sig_atomic_t *stop, volatile std::sig_atomic_t *toggleProgramMode = nullptr);

    // One more descriptor to wait on while serving (standard input, say): onReadable runs with
    // the current time whenever it can be read, until it returns false.
    void WatchInput(int fd, std::function<bool(std::uint64_t t)> onReadable)
    {
        inputFd_ = fd;
        onInput_ = std::move(onReadable);
    }

    // When set, the decoder's side of the line is recorded: bytes received and sent, and
    // the program opening and closing the port.
    CommRecorder *Trace = nullptr;

private:
    std::uint64_t now() const;

    DecoderSimulator &decoder_;
    int master_ = -1;
    std::string path_;
    std::uint64_t start_ = 0;
    int inputFd_ = -1;
    std::function<bool(std::uint64_t)> onInput_;
};

} // namespace qel::sim
