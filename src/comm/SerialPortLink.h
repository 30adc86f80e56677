#pragma once
// The link on a real serial port: 115200 8N1, no flow control, DTR and RTS held inactive,
// reads under the interface module's time-out model. With a pump set, events are processed
// while waiting; without one a read simply blocks, as it does on an exchange's own thread.
// The port object exists from Open to Close, in the thread that opened it, so an exchange
// may run on a thread other than the one that made the link.
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <memory>

#include "comm/Link.h"

namespace qel {

class SerialPortLink : public Link {
public:
    explicit SerialPortLink(const QString &portName = {});
    ~SerialPortLink() override;

    void SetPortName(const QString &name) { portName_ = name; }

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::string PortName() const override { return portName_.toStdString(); }

    void Write(const std::uint8_t *data, std::size_t n) override;
    std::size_t Read(std::uint8_t *data, std::size_t n) override;
    std::size_t InputCount() override;
    void ClearBuffers() override;
    std::uint32_t TickCount() override;
    void Idle() override;

    // After a failed Open: the port exists but this user may not read and write it.
    bool PermissionDenied() const { return permissionDenied_; }

    // Told after the port opened and after it closed (the status bar shows the connection).
    std::function<void()> OnOpened, OnClosed;

private:
    // Waits up to ms for more input; events run while waiting when a pump is set.
    void waitForInput(int ms);

    QString portName_;
    std::unique_ptr<QSerialPort> port_;
    QElapsedTimer clock_;
    bool permissionDenied_ = false;
};

// Whether the port's device exists and this user lacks read or write access to it. Qt calls
// a port held by another program a permission error too; this tells the two apart. Always
// false on Windows, where a denied port is one in use.
bool PortAccessDenied(const QString &portName);

} // namespace qel
