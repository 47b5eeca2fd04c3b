// The polling cycle over USB with a scripted UPS behind the HID layer.
#include "fakehid.h"
#include "support/configaid.h"
#include "support/settingsaid.h"

#include "link/commands.h"
#include "link/cycle.h"
#include "platform/serialport.h"
#include "link/settings.h"
#include "link/status.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "support/tempfolder.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace ups;
using ups::test::FakeHidScope;

namespace {

// Header, model, maker, revision and padding: five "J" replies of seven.
const QByteArray kIdentity = "hdrMODEL123MAKER456REV1234567zzzzzz";

struct UsbCycleTest : ::testing::Test {
    test::TempProgramFolder pf;
    FakeHidScope fake;
    int jReplies = 0;
    char statusEcho = 'Y';

    void SetUp() override
    {
        fake.bus->addUps();
        fake.bus->respond = [this](const QByteArray& w) {
            QByteArray r(9, '\0');
            r[1] = w[1];
            if (w[1] == 'Y') {
                r[1] = statusEcho;
                // utility on, 220 V in and out, 80 %, load 30 %, 50 Hz
                const QByteArray frame = QByteArray::fromHex("00 93 93 50 1e 63 32");
                r.replace(2, 7, frame);
            } else if (w[1] == 'J') {
                r.replace(2, 7, kIdentity.mid(7 * (jReplies++ % 5), 7));
            }
            return std::vector<QByteArray>{r};
        };
        ups::test::SetPort(Port::Usb());
        ups::test::SetModelKey(QStringLiteral("VESPERA"));
        Ups().flags.UtilityOk = kTrue;
    }

    int writesOf(char c) const
    {
        int n = 0;
        for (const QByteArray& w : fake.bus->written)
            n += w[1] == c;
        return n;
    }
};

}  // namespace

TEST_F(UsbCycleTest, StatusFramesAndTheIdentityInFiveReplies)
{
    for (int i = 0; i < 20 && Ups().status.ModelName.isEmpty(); ++i)
        PollCycle();
    EXPECT_EQ(Ups().status.ModelName, "MODEL123");
    EXPECT_EQ(Ups().status.Manufacturer, "MAKER456");
    EXPECT_EQ(Ups().status.Revision, "REV1234567");
    EXPECT_EQ(writesOf('J'), 5);
    EXPECT_FALSE(Ups().cycle.IdentCollecting);
    EXPECT_TRUE(Ups().flags.CommOk);
    EXPECT_EQ(Ups().status.InVolt, 220.0f);
    EXPECT_EQ(Ups().status.LoadPct, 30.0f);

    // Identity known: only status polls from now on, each decoded.
    const int before = writesOf('J');
    for (int i = 0; i < 3; ++i)
        PollCycle();
    EXPECT_EQ(writesOf('J'), before);
    EXPECT_EQ(Ups().status.LinkState, 12);
    EXPECT_EQ(Ups().cycle.MissCount, 0);
}

TEST_F(UsbCycleTest, RepeatedForeignEchoLosesTheLinkAtOnce)
{
    for (int i = 0; i < 20 && Ups().status.ModelName.isEmpty(); ++i)
        PollCycle();
    ASSERT_TRUE(Ups().flags.CommOk);

    // The UPS now answers every poll with the same wrong first byte: the
    // second such answer passes the echo rule, and its read is a failure.
    statusEcho = 'Z';
    PollCycle();  // sends: first 'Z' fails the echo rule
    PollCycle();  // one miss; sends: 'Z' again passes as a repeat
    EXPECT_TRUE(Ups().flags.CommOk);
    PollCycle();  // reads the failure marker
    EXPECT_FALSE(Ups().flags.CommOk);
    EXPECT_EQ(Ups().status.LinkState, 0);
    EXPECT_TRUE(Ups().status.ModelName.isEmpty());
    EXPECT_GT(Ups().cycle.MissCount, 2);
}

TEST_F(UsbCycleTest, UnpluggedUpsIsLostAndFoundAgain)
{
    for (int i = 0; i < 20 && Ups().status.ModelName.isEmpty(); ++i)
        PollCycle();
    ASSERT_TRUE(Ups().flags.CommOk);

    fake.bus->dev("/dev/hidraw9").present = false;
    for (int i = 0; i < 4; ++i)
        PollCycle();
    EXPECT_FALSE(Ups().flags.CommOk);

    fake.bus->dev("/dev/hidraw9").present = true;
    EXPECT_TRUE(test::WaitFor(
        [] {
            PollCycle();
            return Ups().flags.CommOk == kTrue && !Ups().status.ModelName.isEmpty();
        },
        100));
    EXPECT_EQ(Ups().status.ModelName, "MODEL123");
}

TEST_F(UsbCycleTest, QueuedCommandsGoInPiecesOrAreDropped)
{
    for (int i = 0; i < 20 && Ups().status.ModelName.isEmpty(); ++i)
        PollCycle();
    fake.bus->written.clear();

    Ups().io.PendingCommand = QStringLiteral("S01R9999");
    for (int i = 0; i < 10 && !Ups().io.PendingCommand.isEmpty(); ++i)
        PollCycle();
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
    // Each exchange carries two bytes: five in a row, nothing dropped.
    ASSERT_EQ(fake.bus->written.size(), 5u);
    QByteArray received;
    for (const QByteArray& w : fake.bus->written)
        received += w.mid(1, 2);
    EXPECT_EQ(received, QByteArray("S01R9999\r\0", 10));

    // Too long for one request: gone after one cycle, nothing written.
    fake.bus->written.clear();
    Ups().io.PendingCommand = QStringLiteral("S0100R99999");
    PollCycle();
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
    EXPECT_TRUE(fake.bus->written.empty());
    PollCycle();
    EXPECT_TRUE(Ups().flags.CommOk);  // polling goes on
}

// The sequence over USB: the turn-off leaves in two-byte pieces, one a
// cycle, and the monitor ends only once the whole of it, carriage return
// included, has reached the UPS.
TEST_F(UsbCycleTest, SequenceEndsOnlyAfterTheWholeTurnOffHasReachedTheUps)
{
    ups::test::SetModelKey(QStringLiteral("BACKUP"));
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");
    test::ReloadSettings();
    struct Host : MonitorHost {
        std::function<void()> onExit;
        void exitMonitor() override { onExit(); }
    } host;
    QByteArray atExit;
    int exits = 0;
    const auto received = [this] {
        QByteArray all;
        for (const QByteArray& w : fake.bus->written)
            all += w.mid(1, 2);
        return all;
    };
    host.onExit = [&] {
        ++exits;
        atExit = received();
    };
    SetMonitorHost(&host);
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [] { PollCycle(); });
    cycle.start(10);
    RunShutdown();
    EXPECT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    cycle.stop();
    SetMonitorHost(nullptr);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(atExit.contains("S01R9999\r")) << atExit.toHex(' ').toStdString();
}

// The exchange runs on after the send; the status line is decoded as soon as
// its last report has come, not at the next tick, and a unit that answers
// slowly holds up nothing meanwhile.
TEST_F(UsbCycleTest, LineIsReadWhenItsLastReportArrives)
{
    ups::test::SetModelKey(QStringLiteral("ON LINE"));
    const QByteArray line = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";
    fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{}; };  // the unit answers later
    int arrivals = 0;
    QObject context;
    QObject::connect(&SerialEvents(), &SerialArrivals::arrived, &context, [&] { ++arrivals; });

    int interval = 500;
    SendNext(interval);
    ASSERT_EQ(fake.bus->written.size(), 1u);
    EXPECT_TRUE(HidUsbWindow().Busy());
    auto reports = test::SplitReports(line);
    for (size_t i = 0; i + 1 < reports.size(); ++i)
        fake.bus->waiting.push_back(reports[i]);
    test::WaitFor([] { return false; }, 30);
    EXPECT_TRUE(HidUsbWindow().Busy());
    EXPECT_FALSE(ReplyComplete());
    EXPECT_EQ(arrivals, 0);

    fake.bus->waiting.push_back(reports.back());
    ASSERT_TRUE(test::WaitFor([&] { return arrivals > 0; }, 2000));
    EXPECT_TRUE(ReplyComplete());
    ReadReply(interval);
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().status.OutVolt, 230.1f);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
}

// A timed self-test half sent when the turn-off comes: the test goes out
// whole, then the turn-off whole, each with its carriage return, and the
// queue says when the turn-off has gone.
TEST_F(UsbCycleTest, TurnOffQueuedMidPieceWaitsForTheCommandBeforeIt)
{
    ups::test::SetModelKey(QStringLiteral("BACKUP"));
    fake.bus->written.clear();
    ASSERT_TRUE(QueueCommand(QStringLiteral("T05")));
    PollCycle();
    EXPECT_EQ(Commands().state(), CommandState::Piece);
    EXPECT_EQ(Commands().piece(), 1);
    EXPECT_EQ(Commands().pieces(), 2);

    ASSERT_TRUE(QueueCommand(QStringLiteral("S01R9999"), CommandKind::TurnOff));
    EXPECT_FALSE(QueueCommand(QStringLiteral("Q")));
    for (int i = 0; i < 10 && (Commands().text() != "S01R9999" || Commands().state() != CommandState::Drained); ++i)
        PollCycle();
    EXPECT_EQ(Commands().text(), "S01R9999");
    EXPECT_EQ(Commands().state(), CommandState::Drained);
    EXPECT_FALSE(TurnOffWaiting());
    QByteArray received;
    for (const QByteArray& w : fake.bus->written)
        received += w.mid(1, 2);
    EXPECT_EQ(received, QByteArray("T05\rS01R9999\r\0", 14)) << received.toHex(' ').toStdString();
}
