/*
 * Tests for PollDriver's polling cycle, for Guarded fault reporting and for the command-file test
 * aid, each run against fakes rather than a device. The Q1OnFake fixture installs a fake serial
 * port and sets up the shared Ups() state so that a tick goes straight to the status query. The
 * serial test uses the port's announce switch to choose whether a reply is read and decoded as it
 * arrives or left for the next tick. The USB test feeds the same status line as reports through a
 * fake HID bus.
 */
#include "link/settings.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "platform/trouble.h"
#include "support/testaid.h"
#include "shell/pollcycle.h"
#include "support/fakeserial.h"
#include "support/tempfolder.h"
#include "usb/fakehid.h"

#include <QCoreApplication>
#include <QFile>
#include <stdexcept>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// A complete status reply ending in a carriage return; the tests read its first field back as
// InVolt 228.0.
const QByteArray kLine = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";

// Members are built in declaration order, so the temporary program folder exists before the fake
// port is installed, and both exist before the constructor body sets the shared state.
struct Q1OnFake {
    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    Q1OnFake()
    {
        ups::test::SetModelKey("ON LINE");
        Ups().status.ModelName = "known";  // no identity query in the way
        ups::test::SetPort(Port::Com(1));
        Ups().flags.UtilityOk = kTrue;
    }
};

}  // namespace

TEST(PollDriver, AWholeReplyIsDecodedOnArrivalAndTheTickOnlySends)
{
    Q1OnFake f;
    // With announces on, each write whose responder produced bytes emits arrived at once, so the
    // reply is handled from the event loop and not by a tick.
    f.port->announces = true;
    f.port->responder = [](const QByteArray& q) { return q == "Q1\r" ? kLine : QByteArray(); };
    QTimer timer;
    timer.setInterval(500);
    PollDriver driver(timer);

    driver.tick();  // nothing sent yet: a miss, then the first query
    ASSERT_EQ(f.port->writes.size(), 1);
    // The first tick has no earlier query to collect, so it counts one miss before it sends.
    EXPECT_EQ(Ups().cycle.MissCount, 1);
    QCoreApplication::processEvents();  // the reply arrives
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(f.port->writes.size(), 1);  // the query cadence stays the tick's

    f.port->input += "zz";  // bytes trailing the reply answer nothing
    driver.tick();
    EXPECT_EQ(f.port->writes.size(), 2);
    EXPECT_EQ(Ups().cycle.MissCount, 0);
    // A tick that gets its reply leaves the timer at the 500 ms it was given.
    EXPECT_EQ(timer.interval(), 500);
    QCoreApplication::processEvents();
    // reads reaching 2 shows one read for each announced reply.
    EXPECT_EQ(f.port->reads, 2);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);

    // A reply still coming in is left for the tick.
    f.port->announces = false;
    f.port->responder = [](const QByteArray&) { return kLine.left(20); };
    driver.tick();
    emit SerialEvents().arrived();
    QCoreApplication::processEvents();
    // reads staying at 2 shows that an arrival signal for an unfinished line does not read the
    // port.
    EXPECT_EQ(f.port->reads, 2);
    // The timer is stopped before the driver that uses it goes out of scope.
    timer.stop();
}

// Over USB as over serial: the status line is decoded when its last report
// has come, long before the next tick.
TEST(PollDriver, AUsbLineIsDecodedWhenItsLastReportArrives)
{
    test::TempProgramFolder pf;
    test::FakeHidScope fake;
    fake.bus->addUps();
    fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{}; };  // the unit answers later
    ups::test::SetModelKey("ON LINE");
    Ups().status.ModelName = "known";
    ups::test::SetPort(Port::Usb());
    Ups().flags.UtilityOk = kTrue;
    QTimer timer;
    timer.setInterval(500);
    PollDriver driver(timer);

    driver.tick();
    ASSERT_EQ(fake.bus->written.size(), 1u);
    for (const QByteArray& r : test::SplitReports(kLine))
        fake.bus->waiting.push_back(r);
    // WaitFor keeps checking for up to 2000 ms while the fake bus hands over the waiting reports.
    EXPECT_TRUE(test::WaitFor([] { return Ups().status.InVolt == 228.0f; }, 2000));
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(fake.bus->written.size(), 1u);  // no tick came in between
    timer.stop();
}

TEST(PollDriver, AFaultIsSaidOncePerKindAndTheCycleGoesOn)
{
    const trouble::Troubles troubles;  // the faults raised here go with the test
    QStringList said;
    trouble::CaptureTo(&said);
    int after = 0;
    // Kinds 1 and 2 each throw twice and 0 does not throw, so two messages means one per kind, and
    // after reaching 5 shows Guarded returns after every throw.
    for (int kind : {1, 1, 2, 2, 0}) {
        Guarded([kind] {
            if (kind == 1)
                throw std::runtime_error("task table broken");
            if (kind == 2)
                throw 42;
        });
        ++after;
    }
    // Capture is detached before the assertions, so a failed assert cannot leave said wired in.
    trouble::CaptureTo(nullptr);
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[0].contains("task table broken")) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains("unknown")) << said[1].toStdString();
    EXPECT_EQ(after, 5);
}

TEST(TestAid, CommandFileQueuesOneMenuCommand)
{
    Q1OnFake f;
    // This replaces the fixture's ON LINE model, and the rows' expected commands hold for this
    // model.
    ups::test::SetModelKey("BACKUP");
    const QString file = f.pf.file("cmd");
    qputenv("UPS_COMMAND_FILE", file.toLocal8Bit());
    ReadTestAidEnvironment();
    struct {
        const char* content;
        const char* queued;
    } rows[] = {{"selftest\n", "T"},       {"calibration", "TL"}, {"powerfail", "T"}, {"beep\n", "Q"},
                {"turnoff\n", "S01R9999"}, {"beep\nbeep\n", ""},  {"format c:", ""}};
    // The delay is written and reloaded before the rows run, so the turnoff row is checked against
    // it.
    f.pf.setConfig("TurnOff Delay", "1");
    test::ReloadSettings();
    for (const auto& r : rows) {
        // Clearing first keeps each row separate; an empty expectation means the row queued
        // nothing.
        Ups().io.PendingCommand.clear();
        f.pf.writeFile("cmd", r.content);
        RunTestCommand();
        EXPECT_EQ(Ups().io.PendingCommand, r.queued) << r.content;
        // The file is removed after every run, including runs that queue nothing.
        EXPECT_FALSE(QFile::exists(file));
    }
    qunsetenv("UPS_COMMAND_FILE");
    // Reading the environment again after unsetting the variable turns the aid off, so the file
    // written next stays in place.
    ReadTestAidEnvironment();
    f.pf.writeFile("cmd", "beep");
    RunTestCommand();
    EXPECT_TRUE(QFile::exists(file));  // inert without the variable
    // The state text built for a 500 ms interval carries an Interval line with that value.
    EXPECT_TRUE(LinkStateText(500).contains("Interval=500\n"));
}
