#include "platform/serialport.h"

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"

#include <QSerialPort>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace ups {
namespace {

class QtSerialLink final : public SerialLink {
public:
    QtSerialLink()
    {
        // A device that went away (an adapter pulled, a pty closed) fails
        // every write and read from then on, and the port would retry its
        // unsent bytes in a busy loop: close it, dropping what was queued.
        // The close waits for the event loop, outside the port's own handler.
        QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::ResourceError && e != QSerialPort::WriteError && e != QSerialPort::ReadError)
                return;
            const QString text = QStringLiteral("serial device %1: %2; it is looked for again while the link is down")
                                     .arg(port_.portName(), port_.errorString());
            gone_ = true;
            QMetaObject::invokeMethod(
                &port_,
                [this, text] {
                    close();
                    trouble::Raise(QStringLiteral("serial"), text);
                },
                Qt::QueuedConnection);
        });
        QObject::connect(&port_, &QSerialPort::readyRead, &SerialEvents(), &SerialArrivals::arrived);
    }
    bool open(const QString& device, qint32 baud) override
    {
        port_.close();
        gone_ = false;
        port_.setPortName(device);
        if (!port_.open(QIODevice::ReadWrite))
            return false;
        baud_ = baud;
        // A pseudo-terminal takes no line settings; it still carries bytes.
        port_.setBaudRate(baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        // Devices without modem lines (a pty) refuse RTS; that is not a port
        // error, the line simply does not exist.
        port_.setRequestToSend(true);
        port_.clearError();
        trouble::Clear(QStringLiteral("serial"), QStringLiteral("serial device %1 is open again").arg(device));
        return true;
    }
    void close() override
    {
        if (!port_.isOpen())
            return;
        // What is written still goes out (a UPS turn-off may be among it);
        // only a device that has gone has its queue thrown away.
        if (gone_)
            port_.clear(QSerialPort::AllDirections);
        else
            port_.flush();
        port_.close();
    }
    bool isOpen() const override { return port_.isOpen(); }
    qint64 bytesWaiting() override
    {
        if (!port_.isOpen())
            return 0;
        port_.waitForReadyRead(0);  // take in what the OS has, never block
        return port_.bytesAvailable();
    }
    QByteArray readAll() override { return port_.isOpen() ? port_.readAll() : QByteArray(); }
    QByteArray peekAll() override { return port_.isOpen() ? port_.peek(port_.bytesAvailable()) : QByteArray(); }
    void clearInput() override
    {
        if (!port_.isOpen())
            return;
        port_.readAll();
        port_.clear(QSerialPort::Input);
        port_.clearError();
    }
    bool write(const QByteArray& data) override
    {
        if (!port_.isOpen())
            return false;
        const qint64 n = port_.write(data);
        port_.flush();
        emptySinceMs_ = -1;
        return n == data.size();
    }
    bool outputDrained() override
    {
        if (!port_.isOpen())
            return true;  // nothing more can leave
        if (port_.bytesToWrite() > 0) {
            port_.flush();
            return false;
        }
#ifdef Q_OS_UNIX
        int queued = 0;
        if (port_.handle() >= 0 && ::ioctl(port_.handle(), TIOCOUTQ, &queued) == 0 && queued > 0) {
            emptySinceMs_ = -1;
            return false;
        }
#endif
        // The driver's queue is empty; the last character may still be in
        // the line's shift register: give it two character times.
        const qint64 now = clock::monotonicMs();
        if (emptySinceMs_ < 0)
            emptySinceMs_ = now;
        constexpr qint64 kBitsTwoChars = 20;
        const qint64 charsMs = (kBitsTwoChars * 1000 + baud_ - 1) / std::max<qint64>(baud_, 1);
        return now - emptySinceMs_ >= charsMs;
    }

private:
    QSerialPort port_;
    bool gone_ = false;
    qint32 baud_ = 2400;
    qint64 emptySinceMs_ = -1;
};

std::unique_ptr<SerialLink>& slot()
{
    static std::unique_ptr<SerialLink> link;
    return link;
}

}  // namespace

SerialArrivals& SerialEvents()
{
    static SerialArrivals events;
    return events;
}

SerialLink& Serial()
{
    if (!slot())
        slot() = std::make_unique<QtSerialLink>();
    return *slot();
}

void SetSerial(std::unique_ptr<SerialLink> link) { slot() = std::move(link); }

QString SerialDeviceFor(int portNumber)
{
    const QString key = QStringLiteral("COM%1").arg(portNumber);
    // Paths under /dev/serial/by-id/ are long; one too long to read whole names no device.
    const std::optional<QString> mapped =
        ini::ReadWhole(AppPath(QStringLiteral("\\Power.INI")), QStringLiteral("Ports"), key, QString());
    if (!mapped)
        return {};
    if (!mapped->isEmpty())
        return *mapped;
#ifdef Q_OS_WIN
    return key;
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

}  // namespace ups
