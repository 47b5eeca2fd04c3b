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
