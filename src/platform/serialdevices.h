// The serial devices this computer has, for a person to choose from: the
// stable /dev/serial/by-id/ names first, then ttyUSB*, ttyACM* and the real
// ttyS* ports, each with what the system knows of it.
#pragma once

#include <QList>
#include <QString>

namespace ups {

struct SerialDevice {
    QString path;         // what [Ports] COMn= holds
    QString description;  // maker and product where the system knows them
    bool operator==(const SerialDevice&) const = default;
};

// `dev` and `sys` are the roots of /dev and /sys (tests give fake trees).
QList<SerialDevice> ListSerialDevices(const QString& dev = QStringLiteral("/dev"),
                                      const QString& sys = QStringLiteral("/sys"));

// "vendor product" of a USB device with this vendor id (hexadecimal, as
// sysfs writes it) that is plugged in; empty when none is.
QString UsbDevicePresent(const QString& vendorId, const QString& sys = QStringLiteral("/sys"));

// What stands in the way of opening a serial device.
enum class SerialTrouble { None, Permission, Busy, Missing, Other };
SerialTrouble SerialDeviceTrouble(const QString& path);

// Why a serial device could not be opened, in words for a person, from the
// error number the open gave.
QString SerialOpenProblem(int errnoValue);
// Tries the device as the serial port opens it (read and write, an exclusive
// lock) and says why it cannot be had; empty when it can.
QString SerialDeviceProblem(const QString& path);

}  // namespace ups
