/*
 * Lists serial devices by reading a /dev tree and a sysfs tree, and checks whether a device can be
 * opened. ListSerialDevices takes the by-id links first and records which tty each one stands for.
 * It then adds the remaining ttyUSB, ttyACM and real ttyS nodes, with usbDescription and realTtyS
 * reading sysfs for descriptions and for telling real ports from placeholders. deviceErrno tries
 * an open and an exclusive lock; SerialDeviceTrouble and SerialDeviceProblem turn its error number
 * into a category or into words.
 */
#include "platform/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ups {
namespace {

QString readLine(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty string, which simplified later drops from
    // descriptions.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine(200)).trimmed() : QString();
}

// Maker and product of the USB device above a tty in sysfs, if it has one.
QString usbDescription(const QString& sys, const QString& tty)
{
    // canonicalFilePath follows the device link to its real sysfs place; it is empty when the link
    // is missing, which ends the climb at once.
    QString dir = QFileInfo(sys + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device")).canonicalFilePath();
    // Climbs at most six parents, stopping at the sysfs root, to the first folder holding
    // idVendor: the USB device itself.
    for (int up = 0; up < 6 && !dir.isEmpty() && dir != sys; ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            const QString maker = readLine(dir + QStringLiteral("/manufacturer"));
            const QString product = readLine(dir + QStringLiteral("/product"));
            const QString ids = readLine(dir + QStringLiteral("/idVendor")) + QLatin1Char(':') +
                                readLine(dir + QStringLiteral("/idProduct"));
            // Missing maker or product leave empty parts, whose doubled spaces simplified removes,
            // e.g. "Maker Widget (abcd:1234)".
            return QStringList{maker, product, QLatin1Char('(') + ids + QLatin1Char(')')}.join(u' ').simplified();
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}

// The serial8250 driver keeps placeholders for ports that are not there;
// a real port is bound to another driver (pnp, pci).
bool realTtyS(const QString& sys, const QString& tty)
{
    const QString driver =
        QFileInfo(sys + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device/driver")).canonicalFilePath();
    // A tty with no driver link does not count as real.
    return !driver.isEmpty() && QFileInfo(driver).fileName() != QLatin1String("serial8250");
}

}  // namespace

QList<SerialDevice> ListSerialDevices(const QString& dev, const QString& sys)
{
    QList<SerialDevice> out;
    QSet<QString> named;  // ttys a stable name already stands for
    const QDir byId(dev + QStringLiteral("/serial/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // The target's last component is the tty: a link to ../../ttyUSB0 gives ttyUSB0.
        const QString tty = QFileInfo(link.symLinkTarget()).fileName();
        named.insert(tty);
        const QString about = usbDescription(sys, tty);
        out.append({link.filePath(), about.isEmpty() ? tty : about + QStringLiteral(", ") + tty});
    }
    const QDir devDir(dev);
    for (const char* pattern : {"ttyUSB*", "ttyACM*", "ttyS*"}) {
        // Device nodes are not regular files, hence QDir::System.
        QStringList names = devDir.entryList({QLatin1String(pattern)}, QDir::System | QDir::Files);
        // ttyS10 after ttyS9.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            // Length first, then text, so ttyS2 comes before ttyS10 although "1" sorts before "2".
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& tty : names) {
            // A tty already listed through its stable name is skipped.
            if (named.contains(tty))
                continue;
            const bool builtIn = tty.startsWith(QLatin1String("ttyS"));
            if (builtIn && !realTtyS(sys, tty))
                continue;
            // A USB tty without sysfs details gets an empty description.
            out.append({devDir.filePath(tty), builtIn ? QStringLiteral("serial port") : usbDescription(sys, tty)});
        }
    }
    return out;
}

QString UsbDevicePresent(const QString& vendorId, const QString& sys)
{
    const QDir usb(sys + QStringLiteral("/bus/usb/devices"));
    for (const QString& d : usb.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = usb.filePath(d);
        // The first device folder whose idVendor matches wins; folders without the file read as
        // empty.
        if (readLine(dir + QStringLiteral("/idVendor")).compare(vendorId, Qt::CaseInsensitive) == 0)
            return (readLine(dir + QStringLiteral("/manufacturer")) + QLatin1Char(' ') +
                    readLine(dir + QStringLiteral("/product")))
                .simplified();
    }
    return {};
}

QString SerialOpenProblem(int errnoValue)
{
    switch (errnoValue) {
    case EACCES:
    case EPERM: return QStringLiteral("permission denied: add your user to the group dialout and log in again");
    case EBUSY: return QStringLiteral("busy: another program holds it");
    case ENOENT:
    case ENODEV:
    case ENXIO: return QStringLiteral("no such device: check that it is plugged in");
    default: return QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errnoValue)));
    }
}

namespace {

// 0 when the device can be had, else the error number that stops it.
int deviceErrno(const QString& path)
{
    if (path.isEmpty())
        return ENOENT;
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // A lock another holder has makes flock fail at once, which is reported as EBUSY.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // also lets the lock go
    return held ? EBUSY : 0;
}

}  // namespace

SerialTrouble SerialDeviceTrouble(const QString& path)
{
    // Groups the error numbers as SerialOpenProblem does, so the category and the words agree.
    switch (deviceErrno(path)) {
    case 0: return SerialTrouble::None;
    case EACCES:
    case EPERM: return SerialTrouble::Permission;
    case EBUSY: return SerialTrouble::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO: return SerialTrouble::Missing;
    default: return SerialTrouble::Other;
    }
}

QString SerialDeviceProblem(const QString& path)
{
    const int e = deviceErrno(path);
    return e ? SerialOpenProblem(e) : QString();
}

}  // namespace ups
