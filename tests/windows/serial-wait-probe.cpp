// Asks the Windows serial layer under test (Wine, as the tests run it) the one thing Qt Serial
// Port's Windows backend depends on to read at all: an overlapped WaitCommEvent, issued with no
// event handle on a port bound to an I/O completion port, must return at once as pending and
// later complete through that port when a character arrives. Where it does not, qelctl.exe
// opens the port and writes, but never hears the reply, and the COM-port test cannot say
// anything about the program.
//
//   serial-wait-probe COMn
// The peer must send a character within a few seconds of the open (the simulator's bulk-add
// stream does, after 1.5 s of silence). Exit 0: the wait works; 77: it does not (said why on
// standard output); 1: the port could not be used at all.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

struct Wait {
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    DWORD mask = 0;
    BOOL returned = FALSE;
    DWORD error = 0;
    HANDLE done = nullptr;
};

DWORD WINAPI startWait(void *arg)
{
    auto *w = static_cast<Wait *>(arg);
    w->returned = WaitCommEvent(w->port, &w->mask, &w->overlapped);
    w->error = w->returned ? 0 : GetLastError();
    SetEvent(w->done);
    return 0;
}

int unusable(const char *what)
{
    std::printf("serial-wait-probe: %s failed (Windows error %lu)\n", what, GetLastError());
    return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::printf("usage: serial-wait-probe COMn\n");
        return 1;
    }
    wchar_t path[64];
    std::swprintf(path, 64, L"\\\\.\\%ls", argv[1]);
    Wait w;
    w.port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                         nullptr);
    if (w.port == INVALID_HANDLE_VALUE)
        return unusable("CreateFile");
    HANDLE completion = CreateIoCompletionPort(w.port, nullptr, 1, 0);
    if (!completion)
        return unusable("CreateIoCompletionPort");
    if (!SetCommMask(w.port, EV_RXCHAR))
        return unusable("SetCommMask");
    w.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // The wait is issued on a thread of its own: if the serial layer blocks in it, the probe
    // still answers (and its exit ends the blocked thread).
    HANDLE thread = CreateThread(nullptr, 0, startWait, &w, 0, nullptr);
    if (!thread)
        return unusable("CreateThread");
    if (WaitForSingleObject(w.done, 1000) != WAIT_OBJECT_0) {
        std::printf("serial-wait-probe: WaitCommEvent on an overlapped port did not return: this serial "
                    "layer waits synchronously when the OVERLAPPED has no event handle\n");
        std::fflush(stdout);
        ExitProcess(77);
    }
    if (w.returned || w.error != ERROR_IO_PENDING) {
        std::printf("serial-wait-probe: WaitCommEvent ended at once before any character came (returned %d, "
                    "error %lu, events 0x%lx): this serial layer cannot wait on the port\n",
                    static_cast<int>(w.returned), w.error, w.mask);
        return 77;
    }

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED *finished = nullptr;
    if (!GetQueuedCompletionStatus(completion, &bytes, &key, &finished, 8000) || finished != &w.overlapped) {
        std::printf("serial-wait-probe: no completion of the wait reached the I/O completion port within 8 s "
                    "(Windows error %lu)\n",
                    GetLastError());
        return 77;
    }
    if (!(w.mask & EV_RXCHAR)) {
        std::printf("serial-wait-probe: the wait completed without EV_RXCHAR (events 0x%lx)\n", w.mask);
        return 77;
    }
    std::printf("serial-wait-probe: the overlapped wait is asynchronous and completes through the port\n");
    CloseHandle(w.port);
    return 0;
}
