#pragma once
// One exchange with the decoder on a thread of its own, so that the window keeps repainting,
// its timers keep firing and it answers the window manager however long a read waits on the
// port. Whatever the exchange needs of the window (a question, the progress bar, the controls
// the type rule changes) goes back to the window's thread through these functions.
#include <functional>

namespace qel {

// Runs job on a worker thread and returns once it has returned; the calling thread (the
// window's) processes its events meanwhile. Not reentrant: one exchange at a time.
void RunOffWindowThread(const std::function<void()> &job);

// Whether an exchange started by RunOffWindowThread is still running.
bool ExchangeThreadRunning();

// Runs f on the window's thread and waits for it: directly when called there, else queued to
// it (the worker stays blocked until f returns, so f may use what the worker holds).
void OnWindowThread(const std::function<void()> &f);

// Queues f to the window's thread without waiting for it; run directly when already there.
// Queued calls run in the order they were made, all before RunOffWindowThread returns.
void PostToWindowThread(std::function<void()> f);

} // namespace qel
