#include "platform/serialport.h"
#include "support/tempfolder.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

using namespace ups;

TEST(SerialPort, MissingDeviceFailsPseudoTerminalCarriesBytes)
{
    test::TempProgramFolder pf;
    SetSerial(nullptr);
    EXPECT_FALSE(Serial().open("/dev/does-not-exist-ups", 2400));
    EXPECT_FALSE(Serial().isOpen());

    // A pty has no modem lines: RTS is refused, the port is still usable.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const QString link = pf.file("ttyUPS");
    ASSERT_TRUE(QFile::link(slave, link));
    ASSERT_TRUE(Serial().open(link, 2400));
    EXPECT_TRUE(Serial().write("Q1\r"));
    char buf[8] = {};
    ASSERT_TRUE(test::WaitFor([&] { return ::read(master, buf, sizeof buf) > 0 || errno != EAGAIN; }));
    EXPECT_STREQ(buf, "Q1\r");
    ASSERT_EQ(::write(master, "(230.0 ", 7), 7);
    ASSERT_TRUE(test::WaitFor([&] { return Serial().bytesWaiting() == 7; }));
    EXPECT_EQ(Serial().readAll(), QByteArray("(230.0 "));

    // Bytes are said as the event loop sees them; a close asked for while
    // the port says so waits until it is done (its notifier is delivering).
    int arrivals = 0;
    const QMetaObject::Connection said = QObject::connect(&SerialEvents(), &SerialArrivals::arrived, [&] {
        ++arrivals;
        Serial().close();
    });
    ASSERT_EQ(::write(master, "230.0\r", 6), 6);
    ASSERT_TRUE(test::WaitFor([&] { return arrivals > 0 && !Serial().isOpen(); }));
    EXPECT_EQ(arrivals, 1);
    QObject::disconnect(said);
    ::close(master);
}

namespace {

// A pseudo-terminal whose far end the test reads (or hangs up) itself.
struct Pty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QString slave;
    Pty()
    {
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    QByteArray read(size_t most)
    {
        QByteArray buf(static_cast<qsizetype>(most), '\0');
        const ssize_t n = ::read(master, buf.data(), most);
        return buf.left(n > 0 ? n : 0);
    }
};

}  // namespace

// The drain check is what the shutdown sequence trusts before it powers the
// machine off: while a slow far end has not taken the bytes they have not
// left, and a line that hangs up loses them.
TEST(SerialPort, DrainedOnlyOnceTheFarEndHasEverythingAndAHungUpLineTakesNothing)
{
    SetSerial(nullptr);
    {
        Pty pty;
        ASSERT_FALSE(pty.slave.isEmpty());
        ASSERT_TRUE(Serial().open(pty.slave, 2400));
        // More than the terminal's buffers hold: the rest waits in the port.
        const QByteArray data(256 * 1024, 'S');
        EXPECT_TRUE(Serial().write(data));
        EXPECT_FALSE(Serial().outputDrained());
        QByteArray got;
        // A slow reader: a few kilobytes at a time, the event loop running.
        ASSERT_TRUE(test::WaitFor(
            [&] {
                got += pty.read(4096);
                return Serial().outputDrained();
            },
            30000))
            << got.size();
        // Everything has left the port; the terminal hands the last of it on.
        EXPECT_TRUE(test::WaitFor([&] {
            got += pty.read(static_cast<size_t>(data.size()));
            return got.size() == data.size();
        })) << got.size();
        Serial().close();
    }
    {
        Pty pty;
        ASSERT_TRUE(Serial().open(pty.slave, 2400));
        ::close(pty.master);  // the adapter is pulled
        pty.master = -1;
        EXPECT_FALSE(Serial().write("S01R9999\r"));
        EXPECT_FALSE(Serial().outputDrained());
        EXPECT_TRUE(test::WaitFor([] { return !Serial().isOpen(); }));
        EXPECT_FALSE(Serial().outputDrained());
    }
    SetSerial(nullptr);
}
