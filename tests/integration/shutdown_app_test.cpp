// The real monitor against the simulated UPS: a utility failure runs the
// countdown and the whole shutdown sequence; a scheduled self-test reaches
// the unit. Every helper is a recording fake in a temp program folder.
#include "platform/ini.h"
#include "protect/shutdown.h"
#include "support/appprocess.h"
#include "support/logindmock.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ups;

namespace {

constexpr int kBound = 60000;  // generous: the machine is shared

void script(const test::TempProgramFolder& pf, const QString& name, const QString& body)
{
    pf.writeFile(name, ("#!/bin/sh\n" + body).toUtf8());
    QFile::setPermissions(pf.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct Monitor {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link;
    QString simOut;

    Monitor(const char* model)
    {
        pf.copyBuiltProgram();
        link = runtime.file("ttyUPS");
        simOut = pf.file("sim.out");
        pf.setConfig("UPS Model", model);
        pf.setConfig("Communications Port", "COM1");
        pf.setConfig("Language", "English");
        ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);
    }
    void prepare(test::AppProcess& app)
    {
        app.setEnv("XDG_RUNTIME_DIR", runtime.path());
        if (!systemBus.isEmpty())
            app.setEnv("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
    }
    // A private bus with a fake logind, when the test has one.
    QString systemBus;
};

// The event log's texts in order, as a shell command writes them to `out`.
QString eventsTo(const test::TempProgramFolder& pf, const QString& out)
{
    return QString("for f in '%1'/data/ups2*.mdb; do sqlite3 \"$f\" 'SELECT event FROM EventRecord ORDER BY rowid' "
                   "2>/dev/null; "
                   "done > '%2'")
        .arg(pf.path(), out);
}

// Runs the simulator and the monitor until a good link, fails the utility
// and waits for the monitor to end; what the simulator printed.
QByteArray runToExitAfterUtilityFailure(Monitor& m, const char* model)
{
    test::SimProcess sim(model, m.link, m.simOut);
    test::AppProcess app(m.pf.path());
    m.prepare(app);
    [&] {
        ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
        ASSERT_TRUE(app.start());
        // A good link first: only then does a failure count as running on battery.
        ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();
        ASSERT_TRUE(sim.control("utility fail", kBound));
        ASSERT_TRUE(app.waitFinished(kBound)) << sim.out().toStdString();
        EXPECT_EQ(app.exitCode(), 0);
    }();
    return sim.out();
}

struct TurnOffCase {
    const char* model;
    const char* delay;
    QList<QByteArray> rx;  // the turn-off bytes as the simulator prints them
};

void PrintTo(const TurnOffCase& c, std::ostream* os) { *os << c.model; }

class ShutdownApp : public ::testing::TestWithParam<TurnOffCase> { };

}  // namespace

TEST_P(ShutdownApp, UtilityFailureRunsTheWholeSequenceOnce)
{
    const TurnOffCase& c = GetParam();
    Monitor m(c.model);
    const test::TempProgramFolder& pf = m.pf;
    const QString log = pf.file("helpers.log");
    script(pf, "CLOSENT.exe",
           QString("cp '%1' '%2'\necho CLOSENT.exe >> '%3'\n").arg(m.simOut, pf.file("closent-saw.txt"), log));
    script(pf, "shut.exe",
           QString("for f in '%1'/data/ups2*.mdb; do sqlite3 \"$f\" 'SELECT event FROM EventRecord ORDER BY rowid'; "
                   "done > '%2'\necho \"shut.exe $# [$1]\" >> '%3'\n")
               .arg(pf.path(), pf.file("shut-saw.txt"), log));
    script(pf, "cmd.sh", QString("echo \"cmd.sh $# [$1]\" >> '%1'\n").arg(log));

    pf.setConfig("AC Fail", "0.05");  // three seconds
    pf.setConfig("Command File", "1");
    pf.setConfig("File Path", pf.file("cmd.sh") + " \"saved by the monitor\"");
    pf.setConfig("AutoSave", "1");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", c.delay);
    pf.setConfig("Shutdown System", "1");

    const QByteArray out = runToExitAfterUtilityFailure(m, c.model);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::WaitFor(
        [&] { return test::ReadAll(log).contains("shut.exe") && test::ReadAll(log).contains("cmd.sh"); }));

    // Each helper once, however often the one-second timer met the run-out
    // countdown while the sequence waited.
    const QByteArray helpers = test::ReadAll(log);
    EXPECT_EQ(helpers.count("CLOSENT.exe\n"), 1) << helpers.toStdString();
    EXPECT_EQ(helpers.count("cmd.sh 1 [saved by the monitor]\n"), 1) << helpers.toStdString();
    EXPECT_EQ(helpers.count(QByteArray("shut.exe 1 [") + kDefaultShutdownKey + "]\n"), 1) << helpers.toStdString();
    EXPECT_LT(helpers.indexOf("CLOSENT.exe"), helpers.indexOf("shut.exe"));

    // The files were saved before the UPS heard the turn-off bytes, which it
    // heard exactly once and in order.
    const QByteArray seenByCloseApps = test::ReadAll(pf.file("closent-saw.txt"));
    ASSERT_FALSE(seenByCloseApps.isEmpty());
    QByteArray expected;
    for (const QByteArray& rx : c.rx)
        expected += "RX \"" + rx + "\"\n";
    EXPECT_EQ(out.count(expected), 1) << out.toStdString();
    EXPECT_FALSE(seenByCloseApps.contains("RX \"" + c.rx.first() + "\""));

    // The exit entry was in the log before the system shutdown helper ran.
    const QByteArray events = test::ReadAll(pf.file("shut-saw.txt"));
    EXPECT_TRUE(events.contains("Attention! Utility Power Failure!\n")) << events.toStdString();
    EXPECT_TRUE(events.endsWith("UPS Monitor Exit!\n")) << events.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, ShutdownApp,
                         ::testing::Values(TurnOffCase{"BACKUP", "2", {"S02R9999\\r"}},
                                           TurnOffCase{"ON LINE", "1", {"S01\\r", "S01\\r"}}),
                         [](const auto& info) {
                             return info.index == 0 ? std::string("Backup") : std::string("OnLine");
                         });

TEST(ScheduleApp, SelfTestTaskReachesTheUnitAfterItsTime)
{
    const QDateTime start = QDateTime::currentDateTime();
    const QDateTime due = start.addSecs(8);
    if (due.addSecs(60).date() != start.date())
        GTEST_SKIP() << "too close to midnight for a task of today";

    Monitor m("BACKUP");
    const QString entry =
        "D A " + due.time().toString("hh:mm:ss") + " " + due.date().toString("yyyy-M-d");  // 10-second test, once
    ini::Write(m.pf.file("Power.INI"), "Schedule", "Task0", entry);

    test::SimProcess sim("BACKUP", m.link, m.simOut);
    ASSERT_TRUE(sim.ready(kBound));
    test::AppProcess app(m.pf.path());
    m.prepare(app);
    ASSERT_TRUE(app.start());

    // Watch closely: the command must not go out before the task's second has passed.
    const QTime dueSecond = due.time().addMSecs(-due.time().msec());
    QTime seenAt;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            if (sim.count("T\\r") == 0)
                return false;
            seenAt = QTime::currentTime();
            return true;
        },
        kBound))
        << sim.out().toStdString();
    EXPECT_GT(seenAt, dueSecond.addSecs(1).addMSecs(-1)) << seenAt.toString("hh:mm:ss.zzz").toStdString();
    EXPECT_EQ(sim.count("T\\r"), 1);

    app.terminate();
    ASSERT_TRUE(app.waitFinished());
    EXPECT_EQ(app.exitCode(), 0);
}

// A helper that ends the session signals the monitor mid-sequence; the
// sequence is then the exit and still runs its remaining steps in order.
TEST(ShutdownApp, TerminationSignalDuringTheSequenceDoesNotCutItShort)
{
    Monitor m("BACKUP");
    const test::TempProgramFolder& pf = m.pf;
    const QString log = pf.file("helpers.log");
    script(pf, "CLOSENT.exe", QString("echo CLOSENT.exe >> '%1'\nkill -TERM $PPID\nkill -HUP $PPID\n").arg(log));
    script(pf, "shut.exe",
           QString("for f in '%1'/data/ups2*.mdb; do sqlite3 \"$f\" 'SELECT event FROM EventRecord ORDER BY rowid'; "
                   "done > '%2'\necho shut.exe >> '%3'\n")
               .arg(pf.path(), pf.file("shut-saw.txt"), log));
    pf.setConfig("AC Fail", "0.05");
    pf.setConfig("AutoSave", "1");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "2");
    pf.setConfig("Shutdown System", "1");

    const QByteArray out = runToExitAfterUtilityFailure(m, "BACKUP");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadAll(log).contains("shut.exe"); }, kBound))
        << test::ReadAll(log).toStdString();

    EXPECT_EQ(out.count("RX \"S02R9999\\r\"\n"), 1) << out.toStdString();
    const QByteArray events = test::ReadAll(pf.file("shut-saw.txt"));
    EXPECT_EQ(events.count("UPS Monitor Exit!\n"), 1) << events.toStdString();
    EXPECT_TRUE(events.endsWith("UPS Monitor Exit!\n")) << events.toStdString();
}

// A three-second countdown, the UPS turn-off with one minute, and the
// computer powered off: no shut.exe, so through logind.
void powerOffAfterThreeSeconds(const test::TempProgramFolder& pf)
{
    pf.setConfig("AC Fail", "0.05");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");
    pf.setConfig("Shutdown System", "1");
}

// Without shut.exe the computer is powered off through logind: once, after
// the UPS has its turn-off and the exit entry is in the log.
TEST(PowerOffApp, LogindPowersOffOnceAfterTheTurnOffAndTheExitEntry)
{
    Monitor m("BACKUP");
    const test::TempProgramFolder& pf = m.pf;
    test::LogindMock logind;
    test::LogindMock::Options o;
    o.onCall = QString("cp '%1' '%2'; %3")
                   .arg(m.simOut, pf.file("sim-at-call.txt"), eventsTo(pf, pf.file("events-at-call.txt")));
    ASSERT_TRUE(logind.start(o));
    m.systemBus = logind.address();
    powerOffAfterThreeSeconds(pf);

    runToExitAfterUtilityFailure(m, "BACKUP");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(logind.calls("PowerOff"), 1);
    EXPECT_EQ(logind.calls("Hibernate"), 0);
    EXPECT_TRUE(test::ReadAll(pf.file("sim-at-call.txt")).contains("RX \"S01R9999\\r\"\n"));
    const QByteArray events = test::ReadAll(pf.file("events-at-call.txt"));
    EXPECT_TRUE(events.contains("Attention! Utility Power Failure!\n")) << events.toStdString();
    EXPECT_TRUE(events.endsWith("UPS Monitor Exit!\n")) << events.toStdString();
    EXPECT_FALSE(events.contains("Power-off")) << events.toStdString();  // the route was ready at start
}

// logind refusing the power-off, asked again right before the turn-off: a
// logind that needs a password is said at start and gets no turn-off at all;
// one that says yes and then refuses has the UPS turn-off withdrawn (the
// simulator gets C). Either way it is logged and shown, and the monitor goes
// on watching the UPS.
TEST(PowerOffApp, RefusedPowerOffIsLoggedTheTurnOffWithdrawnAndMonitoringGoesOn)
{
    struct Case {
        const char* canPowerOff;
        bool turnOffSent;
        QByteArray logged;
    } cases[] = {
        {"challenge", false, "UPS turn-off not sent, as the power-off would fail: logind PowerOff needs a password"},
        {"yes", true, "Power-off failed: logind PowerOff: refused by the test"},
    };
    for (const Case& c : cases) {
        Monitor m("BACKUP");
        const test::TempProgramFolder& pf = m.pf;
        test::LogindMock logind;
        test::LogindMock::Options o;
        o.refuse = true;
        o.canPowerOff = c.canPowerOff;
        ASSERT_TRUE(logind.start(o));
        m.systemBus = logind.address();
        powerOffAfterThreeSeconds(pf);

        test::SimProcess sim("BACKUP", m.link, m.simOut);
        test::AppProcess app(pf.path());
        m.prepare(app);
        ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
        ASSERT_TRUE(app.start());
        const QString events = pf.file("events.txt");
        const auto logged = [&](const QByteArray& text) {
            QProcess::execute("/bin/sh", {"-c", eventsTo(pf, events)});
            return test::ReadAll(events).contains(text);
        };
        if (!c.turnOffSent) {
            ASSERT_TRUE(
                test::WaitFor([&] { return logged("Power-off will not work: logind PowerOff needs a password"); },
                              kBound))
                << test::ReadAll(events).toStdString() << app.stderrText().toStdString();
        }
        ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound));
        ASSERT_TRUE(sim.control("utility fail", kBound));
        ASSERT_TRUE(test::WaitFor([&] { return logged(c.logged); }, kBound))
            << test::ReadAll(events).toStdString() << app.stderrText().toStdString();
        if (c.turnOffSent) {
            ASSERT_TRUE(test::WaitFor([&] { return logged("UPS turn-off cancelled"); }, kBound))
                << test::ReadAll(events).toStdString() << app.stderrText().toStdString();
            // The exit entry, the failure, that monitoring resumed, the cancel.
            const QByteArray all = test::ReadAll(events);
            const qsizetype exit = all.lastIndexOf("UPS Monitor Exit!\n");
            EXPECT_GE(exit, 0) << all.toStdString();
            EXPECT_LT(exit, all.indexOf(c.logged)) << all.toStdString();
            EXPECT_LT(all.indexOf(c.logged), all.indexOf("Monitoring resumed\n")) << all.toStdString();
            EXPECT_LT(all.indexOf("Monitoring resumed\n"), all.indexOf("UPS turn-off cancelled")) << all.toStdString();
            EXPECT_LT(sim.out().indexOf("RX \"S01R9999\\r\""), sim.out().indexOf("RX \"C\\r\""))
                << sim.out().toStdString();
        }
        EXPECT_EQ(sim.count("S01R9999\\r"), c.turnOffSent ? 1 : 0) << c.canPowerOff;
        EXPECT_EQ(logind.calls("PowerOff"), c.turnOffSent ? 1 : 0)
            << logind.log().toStdString() << app.stderrText().toStdString();

        // Still polling, and no second sequence while the countdown stays run out.
        const qsizetype polls = sim.out().count("TX ");
        ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= polls + 6; }, kBound));
        EXPECT_TRUE(app.running());
        EXPECT_EQ(logind.calls("PowerOff"), c.turnOffSent ? 1 : 0);
        EXPECT_EQ(sim.count("S01R9999\\r"), c.turnOffSent ? 1 : 0);
        EXPECT_TRUE(app.stderrText().contains(c.turnOffSent ? "power-off failed" : "UPS turn-off not sent"))
            << app.stderrText().toStdString();

        app.terminate();
        ASSERT_TRUE(app.waitFinished(kBound));
        EXPECT_EQ(app.exitCode(), 0);
    }
}
