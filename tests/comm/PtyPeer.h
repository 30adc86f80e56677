#pragma once
// A pseudo-terminal whose master side plays the decoder in a thread, for tests of the real
// serial stack. `reply` sees every chunk read; `frames` cuts the stream into the frames the
// program sends (long 13, short 9, pair 14, acknowledgements 1) for a frame-level decoder.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qeltest {

struct PtyPeer {
    int master = -1, slave = -1;
    QString path;
    std::function<QByteArray(const QByteArray &)> reply;
    std::atomic<bool> stop{false};
    std::thread thread;

    PtyPeer()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    // Replies frame by frame through `onFrame`; the first byte decides the frame's length.
    void serveFrames(std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t> &)> onFrame)
    {
        auto pending = std::make_shared<std::vector<std::uint8_t>>();
        reply = [pending, onFrame](const QByteArray &chunk) {
            QByteArray out;
            for (char c : chunk) {
                pending->push_back(static_cast<std::uint8_t>(c));
                const std::uint8_t first = pending->front();
                const std::size_t need = first == 0xEC ? 9 : first == 0xED ? 14
                                       : (first == 'F' || first == 'D' || first == 'B') ? 1 : 13;
                if (pending->size() == need) {
                    for (std::uint8_t b : onFrame(*pending))
                        out.append(static_cast<char>(b));
                    pending->clear();
                }
            }
            return out;
        };
    }
    void start()
    {
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    continue;
                const QByteArray out = reply ? reply(QByteArray(buf, int(n))) : QByteArray();
                if (!out.isEmpty() && ::write(master, out.constData(), size_t(out.size())) < 0)
                    break;
            }
        });
    }
    ~PtyPeer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace qeltest
