#include "platform/serialport.h"

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"

#include <QSerialPort>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace ups {
namespace {

class QtSerialLink final : public SerialLink {
public:
    QtSerialLink()
    {
        QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::ResourceError && e != QSerialPort::WriteError && e != QSerialPort::ReadError)
                return;
            lost(port_.errorString());
        });
        // Said at once when the event loop saw the bytes; from inside one of
        // this link's own reads only once the caller is done with the port.
        QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
            if (busy_ == 0) {
                const Busy noticing(noticing_);
                emit SerialEvents().arrived();
            } else
                QMetaObject::invokeMethod(&SerialEvents(), &SerialArrivals::arrived, Qt::QueuedConnection);
        });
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
        if (noticing_ > 0) {
            // Still inside the port's own notice of the bytes: closing now
            // would delete the notifier that is delivering it.
            QMetaObject::invokeMethod(
                &port_, [this] { close(); }, Qt::QueuedConnection);
            return;
        }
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
        const Busy busy(busy_);
#ifdef Q_OS_UNIX
        // The notifier has usually taken everything in already: ask the
        // driver first rather than poll the device for nothing.
        int pending = 0;
        if (port_.handle() >= 0 && ::ioctl(port_.handle(), FIONREAD, &pending) == 0 && pending == 0)
            return port_.bytesAvailable();
#endif
        port_.waitForReadyRead(0);  // take in what the OS has, never block
        return port_.bytesAvailable();
    }
    QByteArray readAll() override { return port_.isOpen() ? port_.readAll() : QByteArray(); }
    QByteArray peekAll() override { return port_.isOpen() ? port_.peek(port_.bytesAvailable()) : QByteArray(); }
    void clearInput() override
    {
        if (!port_.isOpen())
            return;
        const Busy busy(busy_);
        port_.readAll();
        port_.clear(QSerialPort::Input);
        port_.clearError();
    }
    bool write(const QByteArray& data) override
    {
        if (!port_.isOpen())
            return false;
        const Busy busy(busy_);
        emptySinceMs_ = -1;
        qint64 sent = 0;
#ifdef Q_OS_UNIX
        // Straight to the device while nothing is queued: the port's own
        // write arms and disarms a notifier for every query, and each of
        // those wakes the event loop. What does not go at once (or a
        // failure, reported the port's way) is left to the port.
        if (port_.bytesToWrite() == 0 && port_.handle() >= 0) {
            ssize_t n = 0;
            do
                n = ::write(port_.handle(), data.constData(), static_cast<size_t>(data.size()));
            while (n < 0 && errno == EINTR);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The device has gone (EIO from a hung-up line): nothing was
                // written, and nothing would be by queueing it.
                lost(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            sent = std::max<qint64>(n, 0);
        }
#endif
        if (sent == data.size())
            return true;
        // The port's notifier sends the rest as the device takes it; a
        // flush here would write into a full line and take EAGAIN for a
        // lost device.
        const qint64 n = port_.write(data.constData() + sent, data.size() - sent);
        return n == data.size() - sent;
    }
    bool outputDrained() override
    {
        if (!port_.isOpen() || gone_)
            return false;  // what was queued is lost, not sent
        if (port_.bytesToWrite() > 0)
            return false;  // the port's notifier is still sending it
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
    // A device that went away (an adapter pulled, a pty closed) fails every
    // write and read from then on, and the port would retry its unsent bytes
    // in a busy loop: close it, dropping what was queued. The close waits
    // for the event loop, outside the port's own handler.
    void lost(const QString& why)
    {
        if (gone_)
            return;
        gone_ = true;
        const QString text = QStringLiteral("serial device %1: %2; it is looked for again while the link is down")
                                 .arg(port_.portName(), why);
        QMetaObject::invokeMethod(
            &port_,
            [this, text] {
                close();
                trouble::Raise(QStringLiteral("serial"), text);
            },
            Qt::QueuedConnection);
    }

    // Inside one of this link's calls on the port.
    struct Busy {
        explicit Busy(int& n) : n_(n) { ++n_; }
        ~Busy() { --n_; }
        int& n_;
    };
    QSerialPort port_;
    int busy_ = 0;
    int noticing_ = 0;  // inside the arrival notice the port is delivering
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
