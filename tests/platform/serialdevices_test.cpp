// The device picker's list, from a fake /dev and /sys.
#include "platform/serialdevices.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// A newline follows every value, so the reader must trim it before comparing, as it would for a
// sysfs attribute.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text + "\n");
}

// The parent folder is made before linking. The ASSERT returns only from this helper.
void link(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

}  // namespace

// A fake /dev and /sys are built under the temporary folder and handed to ListSerialDevices in
// place of the real ones.
TEST(SerialDevices, StableNamesFirstThenAdaptersAndRealPortsWithWhatTheSystemKnows)
{
    test::TempProgramFolder pf;
    const QString dev = pf.file("dev"), sys = pf.file("sys");
    // tty0, ttyS1 and ttyS10 are made as device files but are absent from the expected list, so
    // existing in /dev alone does not get a device listed.
    for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "ttyS10", "tty0"})
        write(dev + "/" + tty, "");
    // This by-id link points at ttyUSB0, so the expected list shows ttyUSB0 under its stable name
    // and adds ", ttyUSB0" to the description.
    link("../../ttyUSB0", dev + "/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0");
    // ttyUSB0 and ttyUSB1 sit on a USB adapter with its maker and product.
    const QString adapter = sys + "/devices/pci0000:00/usb1/1-2";
    write(adapter + "/idVendor", "067b");
    write(adapter + "/idProduct", "2303");
    write(adapter + "/manufacturer", "Prolific Technology Inc.");
    write(adapter + "/product", "USB-Serial Controller");
    link(adapter, sys + "/bus/usb/devices/1-2");
    for (const char* tty : {"ttyUSB0", "ttyUSB1"}) {
        QDir().mkpath(adapter + "/1-2:1.0/" + tty);
        // Each tty's device link points into an interface folder one level below the adapter, so
        // the maker, product and ids are found in the parent folder.
        link(adapter + "/1-2:1.0/" + tty, sys + "/class/tty/" + tty + "/device");
    }
    // ttyS0 is a real port, ttyS1 and ttyS10 the driver's placeholders.
    QDir().mkpath(sys + "/bus/pnp/drivers/serial");
    QDir().mkpath(sys + "/bus/platform/drivers/serial8250");
    QDir().mkpath(sys + "/devices/pnp0/00:01");
    link(sys + "/bus/pnp/drivers/serial", sys + "/devices/pnp0/00:01/driver");
    // ttyS0's device is bound to the pnp serial driver; the expected description for it is "serial
    // port".
    link(sys + "/devices/pnp0/00:01", sys + "/class/tty/ttyS0/device");
    for (const char* tty : {"ttyS1", "ttyS10"}) {
        QDir().mkpath(sys + "/devices/platform/serial8250/" + tty);
        // ttyS1 and ttyS10 are bound to serial8250 under platform, and the expected list leaves
        // them out.
        link(sys + "/bus/platform/drivers/serial8250", sys + "/devices/platform/serial8250/" + tty + "/driver");
        link(sys + "/devices/platform/serial8250/" + tty, sys + "/class/tty/" + tty + "/device");
    }

    const QList<SerialDevice> got = ListSerialDevices(dev, sys);
    // Expected order: the stable name, then the remaining USB adapter, then ttyACM0, then ttyS0.
    // ttyACM0 has nothing under /sys, so its description is empty.
    const QList<SerialDevice> want{
        {dev + "/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0",
         "Prolific Technology Inc. USB-Serial Controller (067b:2303), ttyUSB0"},
        {dev + "/ttyUSB1", "Prolific Technology Inc. USB-Serial Controller (067b:2303)"},
        {dev + "/ttyACM0", ""},
        {dev + "/ttyS0", "serial port"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path, want[i].path) << i;
        EXPECT_EQ(got[i].description, want[i].description) << i;
    }

    // The vendor id is given in capitals against "067b" on disk, so the match ignores case. The
    // answer is maker and product without the ids, and empty when no adapter matches.
    EXPECT_EQ(UsbDevicePresent("067B", sys), "Prolific Technology Inc. USB-Serial Controller");
    EXPECT_EQ(UsbDevicePresent("0666", sys), "");
}

// An empty text means nothing is wrong. Open errors map errno values to advice, and a missing
// device gets its own hint.
TEST(SerialDevices, WhyADeviceCannotBeHad)
{
    test::TempProgramFolder pf;
    EXPECT_EQ(SerialDeviceProblem(pf.file("ttyUSB9")), "no such device: check that it is plugged in");
    EXPECT_EQ(SerialOpenProblem(EACCES), "permission denied: add your user to the group dialout and log in again");
    EXPECT_EQ(SerialOpenProblem(EBUSY), "busy: another program holds it");
    pf.writeFile("ttyUSB9", "");
    EXPECT_EQ(SerialDeviceProblem(pf.file("ttyUSB9")), "");
}
