// The host window's serial port: line settings, RTS, open/close, the count of
// waiting bytes, raw reads, emptying the input and writes. Reads never wait.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace ups {

class SerialLink {
public:
    virtual ~SerialLink() = default;
    // 8 data bits, no parity, 1 stop bit, RTS asserted while open.
    virtual bool open(const QString& device, qint32 baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual qint64 bytesWaiting() = 0;
    virtual QByteArray readAll() = 0;
    virtual void clearInput() = 0;
    virtual bool write(const QByteArray& data) = 0;
    // Everything written has left the port, the last character included.
    // Never waits: a caller asks again until it is so or its bound passes.
    virtual bool outputDrained() { return true; }
    // What waits to be read, left in place. Never waits.
    virtual QByteArray peekAll() { return {}; }
};

// Says that bytes came in on the port, whichever link is in place (a link
// without notice is only read when polled).
class SerialArrivals : public QObject {
    Q_OBJECT
signals:
    void arrived();
};
SerialArrivals& SerialEvents();

// The one port of the program. Tests may put a fake in its place.
SerialLink& Serial();
void SetSerial(std::unique_ptr<SerialLink> link);

// Device behind COMn: [Ports] COMn in Power.INI, else the platform's name
// for the n-th serial port.
QString SerialDeviceFor(int portNumber);

}  // namespace ups
