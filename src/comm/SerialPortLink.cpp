#include "comm/SerialPortLink.h"

#include <QThread>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace qel {

namespace {
// While events are pumped, waiting is done in slices this long so the window stays live.
constexpr int PumpSliceMs = 10;
} // namespace

SerialPortLink::SerialPortLink(const QString &portName) : portName_(portName) { clock_.start(); }

SerialPortLink::~SerialPortLink() { Close(); }

bool SerialPortLink::Open()
{
    if (IsOpen())
        return true;
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(portName_);
    permissionDenied_ = false;
    if (portName_.isEmpty() || !port_->open(QIODevice::ReadWrite)) {
        port_.reset();
        permissionDenied_ = PortAccessDenied(portName_);
        return false;
    }
    port_->setBaudRate(QSerialPort::Baud115200);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    if (OnOpened)
        OnOpened();
    return true;
}

void SerialPortLink::Close()
{
    if (!IsOpen())
        return;
    port_->close();
    port_.reset();
    if (OnClosed)
        OnClosed();
}

bool PortAccessDenied(const QString &portName)
{
#ifdef Q_OS_UNIX
    if (portName.isEmpty())
        return false;
    // QSerialPort takes a bare name as a device under /dev.
    const QString path = portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    const QByteArray native = path.toLocal8Bit();
    return ::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(portName);
    return false;
#endif
}

bool SerialPortLink::IsOpen() const { return port_ && port_->isOpen(); }

void SerialPortLink::Write(const std::uint8_t *data, std::size_t n)
{
    if (!IsOpen())
        return;
    port_->write(reinterpret_cast<const char *>(data), static_cast<qint64>(n));
    // Push the frame out now: the reply is waited for synchronously right after.
    port_->waitForBytesWritten(100);
}

void SerialPortLink::waitForInput(int ms)
{
    if (ms <= 0)
        return;
    if (!OnPump) {
        port_->waitForReadyRead(ms);
        return;
    }
    Pump();
    port_->waitForReadyRead(std::min(ms, PumpSliceMs));
}

std::size_t SerialPortLink::Read(std::uint8_t *data, std::size_t n)
{
    if (!IsOpen() || n == 0)
        return 0;
    // A read ends when n bytes are in, when the total time is up, or when the gap after a
    // received byte exceeds the interval.
    const qint64 total = static_cast<qint64>(ReadTotalMultiplier) * static_cast<qint64>(n) +
                         ReadTotalConstant();
    QElapsedTimer started;
    started.start();
    QElapsedTimer sinceByte;
    std::size_t got = 0;
    for (;;) {
        const qint64 avail = port_->bytesAvailable();
        if (avail > 0) {
            const qint64 take = std::min<qint64>(avail, static_cast<qint64>(n - got));
            got += static_cast<std::size_t>(port_->read(reinterpret_cast<char *>(data + got), take));
            sinceByte.start();
            if (got == n)
                return got;
        }
        qint64 left = total - started.elapsed();
        if (got > 0)
            left = std::min<qint64>(left, ReadInterval - sinceByte.elapsed());
        if (left <= 0)
            return got;
        waitForInput(static_cast<int>(left));
    }
}

std::size_t SerialPortLink::InputCount()
{
    if (!IsOpen())
        return 0;
    // Collect what the driver holds without waiting.
    port_->waitForReadyRead(0);
    return static_cast<std::size_t>(port_->bytesAvailable());
}

void SerialPortLink::ClearBuffers()
{
    if (IsOpen()) {
        port_->clear(QSerialPort::AllDirections);
        port_->readAll();
    }
}

std::uint32_t SerialPortLink::TickCount() { return static_cast<std::uint32_t>(clock_.elapsed()); }

void SerialPortLink::Idle()
{
    Pump();
    QThread::msleep(1);
}

} // namespace qel
