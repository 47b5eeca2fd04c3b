// The simulator's battery on a real pseudo-terminal: the charge falls with
// the load on battery and the unit says battery low, then it recharges.
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace ups;

namespace {

// One Q1 exchange: the status line, or empty after `ms`.
QByteArray askQ1(int fd, int ms = 2000)
{
    if (::write(fd, "Q1\r", 3) != 3)
        return {};
    QByteArray line;
    QElapsedTimer t;
    t.start();
    while (!line.endsWith('\r') && t.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                line.append(buf, n);
        }
    }
    return line;
}

}  // namespace

TEST(SimBattery, DischargesWithTheLoadAndRechargesOnUtility)
{
    test::PrivateDir home;
    const QString link = home.file("ups");
    // 40 s at full load, time running 20 times faster: 2 s to empty at 100 %.
    test::SimProcess sim("ON LINE", link, home.file("sim.out"),
                         {"--battery", "40", "--speed", "20", "--recharge", "60", "--cells", "12"});
    ASSERT_TRUE(sim.ready(15000));
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    // Floating on utility power: 12 cells at 2.27 V, no battery low.
    QByteArray s = askQ1(fd);
    ASSERT_EQ(s.size(), 47) << s.constData();
    EXPECT_EQ(s.mid(28, 4), "27.2");
    EXPECT_EQ(s.mid(38, 2), "00");

    ASSERT_TRUE(sim.control("load 100", 5000));
    ASSERT_TRUE(sim.control("utility fail", 5000));
    // Battery low at 20 % charge: 1.6 s of battery time at full load, 0.08 s
    // here; the line says so within a few polls.
    bool low = false;
    for (int i = 0; i < 100 && !low; ++i) {
        QThread::msleep(100);
        s = askQ1(fd);
        low = s.size() == 47 && s.mid(38, 2) == "11";
    }
    EXPECT_TRUE(low) << s.constData();
    EXPECT_LT(s.mid(28, 4).toDouble(), 12 * 1.9);
    ASSERT_TRUE(sim.control("utility ok", 5000));
    for (int i = 0; i < 50 && s.mid(38, 2) != "00"; ++i) {
        QThread::msleep(100);
        s = askQ1(fd);
    }
    EXPECT_EQ(s.mid(38, 2), "00");
    EXPECT_EQ(s.mid(28, 4), "27.2");
    ::close(fd);
}
