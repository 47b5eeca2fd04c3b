// The real monitor on the simulated UPS, read by Debian's real NUT clients:
// upsc reads it like a NUT server, and upsmon as a secondary shuts its
// machine down before the monitor tells the UPS to switch off.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QDir>
#include <gtest/gtest.h>
#include <csignal>

using namespace ups;

namespace {

// Every wait and start-up check in these tests uses this bound in milliseconds, so a hung step
// fails after a minute instead of blocking the run.
constexpr int kBound = 60000;  // generous: the machine is shared
const QString kUpsc = QStringLiteral("/usr/bin/upsc");
const QString kUpsmon = QStringLiteral("/lib/nut/upsmon");  // /usr/sbin/upsmon only wraps it
const QString kUpscmd = QStringLiteral("/usr/bin/upscmd");

// Returns an empty array when the file cannot be opened, so a file that was never written fails
// the later contains checks instead of throwing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One client run's result: stdout trimmed, stderr as is, and the exit code, which stays -1 with
// both outputs empty when the run timed out.
struct Upsc {
    QByteArray out, err;
    int code = -1;
};
// Waits up to 20 s, then kills and reaps the client so none outlives the call; trimming lets
// one-value queries compare exactly, e.g. "OL".
Upsc run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Upsc r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput().trimmed();
    r.err = p.readAllStandardError();
    r.code = p.exitCode();
    return r;
}
Upsc upsc(const QStringList& args) { return run(kUpsc, args); }

// The monitor on a simulated "BACKUP" unit with its network server on.
struct Rig {
    // Members initialise in declaration order: link and simOut need runtime and pf already built,
    // and target needs port, so reordering these fields would read unbuilt members.
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link = runtime.file("ttyUPS");
    QString simOut = pf.file("sim.out");
    // Picked before anything starts, so the monitor's Listen setting and every client target name
    // the same port.
    quint16 port = test::FreeLoopbackPort();
    QString target = QStringLiteral("ups@127.0.0.1:%1").arg(port);

    // Writes Power.INI only; each test adds its own settings after building the Rig and before
    // starting the monitor, which reads them at start.
    Rig()
    {
        pf.copyBuiltProgram();
        pf.setConfig("UPS Model", "BACKUP");
        pf.setConfig("Communications Port", "COM1");
        pf.setConfig("Language", "English");
        // Maps the configured port COM1 to the simulator's link file, so the monitor talks to the
        // simulator.
        ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);
        network("Enabled", "1");
        network("Listen", QStringLiteral("127.0.0.1:%1").arg(port));
        network("Description", "Desk UPS");
        // User nas may act as an upsmon secondary but has no instcmds line, which the upscmd test
        // relies on for a refusal.
        pf.writeFile("upsmonitor.users", "[nas]\n  password = s3cret\n  upsmon secondary\n");
        QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
    }
    void network(const char* key, const QString& value) const
    {
        ini::Write(pf.file("Power.INI"), "Network", key, value);
    }
    // Keeps the monitor's runtime files in the private folder rather than the session's.
    void prepare(test::AppProcess& app) const { app.setEnv("XDG_RUNTIME_DIR", runtime.path()); }
    // Polls until the status equals the whole string; "OB LB" matches only with both flags in that
    // order.
    bool statusIs(const char* status, int ms = kBound) const
    {
        return test::WaitFor([&] { return upsc({target, "ups.status"}).out == status; }, ms);
    }
};

}  // namespace

TEST(NetClients, UpscReadsTheMonitorAndItsStaleLink)
{
    // Skips rather than fails where the NUT clients are absent.
    if (!QFile::exists(kUpsc))
        GTEST_SKIP() << "nut-client is not installed";
    Rig r;
    r.pf.setConfig("AC Fail", "60");  // no shutdown while the test plays
    r.pf.setConfig("Low Battery", "60");
    test::SimProcess sim("BACKUP", r.link, r.simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(r.pf.path());
    r.prepare(app);
    ASSERT_TRUE(app.start());

    // Waiting for OL first ensures the first readings are in before every variable is read.
    ASSERT_TRUE(r.statusIs("OL")) << app.stderrText().toStdString();
    const Upsc all = upsc({r.target});
    EXPECT_EQ(all.code, 0);
    for (const char* line : {"input.voltage: 230.0", "output.voltage: 230.0", "ups.load: 25", "input.frequency: 50.0",
                             "ups.temperature: 35.0", "device.type: ups", "driver.name: upsmonitor", "ups.status: OL"})
        EXPECT_TRUE(all.out.contains(line)) << line << "\n" << all.out.toStdString();
    // The identity is read after the first readings.
    EXPECT_TRUE(test::WaitFor([&] { return upsc({r.target, "device.mfr"}).out == "SIMULATED POWER"; }, kBound));
    // "-L" lists the server's UPS names with the Description setting.
    EXPECT_EQ(upsc({"-L", QStringLiteral("127.0.0.1:%1").arg(r.port)}).out, "ups: Desk UPS");
    // An unknown UPS name must make upsc exit with an error.
    EXPECT_NE(upsc({QStringLiteral("other@127.0.0.1:%1").arg(r.port)}).code, 0);

    ASSERT_TRUE(sim.control("utility fail", kBound));
    EXPECT_TRUE(r.statusIs("OB"));
    ASSERT_TRUE(sim.control("battery low", kBound));
    EXPECT_TRUE(r.statusIs("OB LB"));

    // The link lost: clients hear that the data is stale; then it comes back.
    ASSERT_TRUE(sim.control("silent on", kBound));
    // While the simulator is silent, the query fails and upsc reports stale data on stderr.
    EXPECT_TRUE(test::WaitFor([&] { return upsc({r.target, "ups.status"}).err.contains("Data stale"); }, kBound));
    ASSERT_TRUE(sim.control("silent off", kBound));
    EXPECT_TRUE(r.statusIs("OB LB"));

    app.terminate();
    EXPECT_TRUE(app.waitFinished(kBound));
    EXPECT_EQ(app.exitCode(), 0) << app.stderrText().toStdString();
}

TEST(NetClients, UpsmonSecondaryShutsDownBeforeTheUpsIsTurnedOff)
{
    if (!QFile::exists(kUpsmon))
        GTEST_SKIP() << "nut-client is not installed";
    Rig r;
    // A const reference is enough because setConfig and writeFile are called on a const folder
    // here.
    const test::TempProgramFolder& pf = r.pf;
    pf.setConfig("AC Fail", "0.05");  // three seconds
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "2");
    // Gives a logged-in secondary up to 60 s to finish its shutdown before the turn-off is sent.
    r.network("HostSync", "60");

    // upsmon's own folder: config, pid file and state, nothing of the system's.
    const QString nut = r.runtime.file("nut");
    QDir().mkpath(nut);
    const QString marks = pf.file("marks");
    pf.writeFile("notify.sh", QStringLiteral("#!/bin/sh\necho \"notify $NOTIFYTYPE\" >> '%1'\n").arg(marks).toUtf8());
    // The "shutdown" takes two seconds; the UPS must not hear the turn-off
    // before it ends and upsmon has left.
    pf.writeFile("shutdown.sh",
                 QStringLiteral("#!/bin/sh\ncp '%1' '%2'\nsleep 2\ncp '%1' '%3'\necho shutdown >> '%4'\n")
                     .arg(r.simOut, pf.file("at-shutdown.txt"), pf.file("after-shutdown.txt"), marks)
                     .toUtf8());
    for (const char* s : {"notify.sh", "shutdown.sh"})
        QFile::setPermissions(pf.file(s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // FINALDELAY 0 runs SHUTDOWNCMD right after the forced-shutdown notice, and one-second polling
    // keeps upsmon's reaction well inside the three-second countdown.
    QString conf = QStringLiteral("MONITOR %1 1 nas s3cret secondary\n"
                                  "MINSUPPLIES 1\n"
                                  "SHUTDOWNCMD \"%2\"\n"
                                  "NOTIFYCMD \"%3\"\n"
                                  "POLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 5\nDEADTIME 15\nFINALDELAY 0\n"
                                  "POWERDOWNFLAG %4/killpower\n")
                       .arg(r.target, pf.file("shutdown.sh"), pf.file("notify.sh"), nut);
    // EXEC makes upsmon run NOTIFYCMD for each listed event, so the marks file records which ones
    // happened.
    for (const char* t : {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN"})
        conf += QStringLiteral("NOTIFYFLAG %1 EXEC\n").arg(t);
    QFile c(nut + "/upsmon.conf");
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(conf.toUtf8());
    c.close();
    QFile::setPermissions(c.fileName(), QFile::ReadOwner | QFile::WriteOwner);

    test::SimProcess sim("BACKUP", r.link, r.simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(pf.path());
    r.prepare(app);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(r.statusIs("OL")) << app.stderrText().toStdString();

    // Asked to end (so it removes its pid file) whichever way the test ends.
    struct Upsmon : QProcess {
        // Sends SIGTERM rather than QProcess::kill so upsmon can remove its pid file before the
        // folder goes away.
        ~Upsmon() override
        {
            if (state() != NotRunning) {
                ::kill(static_cast<pid_t>(processId()), SIGTERM);
                waitForFinished(10000);
            }
        }
    } upsmon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points upsmon's config, state and pid paths at the private folder, away from the system's.
    for (const char* k : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"})
        env.insert(k, nut);
    upsmon.setProcessEnvironment(env);
    // Merged channels let upsmonSaid show both outputs in one failure message.
    upsmon.setProcessChannelMode(QProcess::MergedChannels);
    // One process (-p: no privileged parent), so ending it ends all of it.
    upsmon.start(kUpsmon, {"-F", "-p"});
    ASSERT_TRUE(upsmon.waitForStarted(10000));
    // Drains whatever upsmon has printed so far, for failure messages only.
    auto upsmonSaid = [&] { return upsmon.readAll().toStdString(); };
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return upsc({"-c", r.target}).out.contains("127.0.0.1");
        },
        kBound))
        << upsmonSaid();

    ASSERT_TRUE(sim.control("utility fail", kBound));
    // With no terminate call, the monitor must end on its own after the turn-off.
    ASSERT_TRUE(app.waitFinished(kBound)) << upsmonSaid() << app.stderrText().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(upsmon.waitForFinished(kBound)) << upsmonSaid();

    const QByteArray said = readAll(marks);
    for (const char* m : {"notify ONBATT", "notify FSD", "notify SHUTDOWN", "shutdown"})
        EXPECT_TRUE(said.contains(m)) << m << "\n" << said.toStdString();
    // The UPS heard the turn-off once, and only after the follower's whole
    // shutdown.
    const QByteArray turnOff = "RX \"S02R9999\\r\"";
    // Exactly one turn-off command reached the simulated UPS.
    EXPECT_EQ(sim.out().count(turnOff), 1) << sim.out().toStdString();
    // Copies of the simulator's output taken as the shutdown script began and ended; the turn-off
    // in neither means it came after the whole shutdown.
    EXPECT_FALSE(readAll(pf.file("at-shutdown.txt")).contains(turnOff));
    EXPECT_FALSE(readAll(pf.file("after-shutdown.txt")).contains(turnOff));
    // Guards the previous check: an empty or missing copy would lack the turn-off trivially.
    EXPECT_FALSE(readAll(pf.file("after-shutdown.txt")).isEmpty());
}

TEST(NetClients, AClientThatStaysHoldsTheTurnOffOnlyForHostSync)
{
    Rig r;
    r.pf.setConfig("AC Fail", "0.05");
    r.pf.setConfig("TurnOff UPS", "1");
    r.pf.setConfig("TurnOff Delay", "2");
    // With a client that never leaves, the monitor waits the full 4 s HostSync and then turns the
    // UPS off anyway.
    r.network("HostSync", "4");
    test::SimProcess sim("BACKUP", r.link, r.simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(r.pf.path());
    r.prepare(app);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(r.statusIs("OL")) << app.stderrText().toStdString();

    // Logged in, polling, and never leaving.
    QTcpSocket s;
    QByteArray got;
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { got += s.readAll(); });
    s.connectToHost(QHostAddress::LocalHost, r.port);
    s.write("USERNAME nas\nPASSWORD s3cret\nLOGIN ups\n");
    // One OK each for USERNAME, PASSWORD and LOGIN.
    ASSERT_TRUE(test::WaitFor([&] { return got.count("OK\n") == 3; }, kBound)) << got.toStdString();
    QElapsedTimer sinceFsd;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The clock starts on the first poll after the monitor's replies mention FSD, up to one
        // 100 ms poll late.
        if (!sinceFsd.isValid() && got.contains("FSD"))
            sinceFsd.start();
        s.write("GET VAR ups ups.status\n");
    });
    poll.start(100);

    ASSERT_TRUE(sim.control("utility fail", kBound));
    ASSERT_TRUE(test::WaitFor([&] { return sim.received("S02R9999\\r"); }, kBound))
        << sim.out().right(2000).toStdString() << app.stderrText().toStdString();
    // FSD must have reached the client before the turn-off.
    ASSERT_TRUE(sinceFsd.isValid());
    EXPECT_GE(sinceFsd.elapsed(), 3000);  // HostSync 4 s, less one poll and the cycle's send
    EXPECT_TRUE(app.waitFinished(kBound));
}

// upscmd as a NUT user runs it: the list, the right, a wrong password, and
// each command reaching the UPS as exactly the family's own.
TEST(NetClients, UpscmdSendsTheFamilysCommandsToUsersWithTheRight)
{
    if (!QFile::exists(kUpscmd))
        GTEST_SKIP() << "nut-client is not installed";
    Rig r;
    r.pf.setConfig("AC Fail", "60");
    r.pf.setConfig("TurnOff Delay", "2");
    // boss is a primary with every instant command; nas keeps no command right.
    r.pf.writeFile("upsmonitor.users", "[nas]\n  password = s3cret\n  upsmon secondary\n"
                                       "[boss]\n  password = s3cret\n  upsmon primary\n  instcmds = all\n");
    QFile::setPermissions(r.pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
    test::SimProcess sim("BACKUP", r.link, r.simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(r.pf.path());
    r.prepare(app);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(r.statusIs("OL")) << app.stderrText().toStdString();

    // Listing the commands needs no login.
    const Upsc list = run(kUpscmd, {"-l", r.target});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    for (const char* line :
         {"test.battery.start.quick - Start a quick battery test", "test.battery.start.deep - ", "test.battery.stop - ",
          "test.failure.start - ", "beeper.toggle - Toggle the UPS beeper", "shutdown.return - "})
        EXPECT_TRUE(list.out.contains(line)) << line << "\n" << list.out.toStdString();
    // Only the family's own commands are offered.
    EXPECT_FALSE(list.out.contains("load.off"));

    const auto upscmd = [&](const char* user, const char* password, const char* cmd) {
        return run(kUpscmd, {"-u", user, "-p", password, r.target, cmd});
    };
    // No right, or the wrong password: refused, and nothing reaches the UPS.
    for (const auto& [user, password] : {std::pair{"nas", "s3cret"}, std::pair{"boss", "wrong"}}) {
        // Each refused attempt must fail with an access error in either wording.
        const Upsc refused = upscmd(user, password, "beeper.toggle");
        EXPECT_NE(refused.code, 0) << user;
        EXPECT_TRUE(refused.err.contains("Access denied") || refused.err.contains("ACCESS-DENIED"))
            << refused.err.toStdString();
    }
    // Neither refused beeper toggle sent Q to the UPS.
    EXPECT_EQ(sim.count("Q\\r"), 0);

    EXPECT_EQ(upsc({r.target, "ups.beeper.status"}).out, "disabled");
    // TurnOff Delay 2 is minutes: 2 × 60 gives 120 seconds.
    EXPECT_EQ(upsc({r.target, "ups.delay.shutdown"}).out, "120");
    struct Sent {
        const char* cmd;
        QByteArray received;  // as the simulator prints it
    };
    // Quick test and failure test both send "T\r", so each command is checked by the increase over
    // the count taken just before it, not by a total.
    for (const Sent& c : {Sent{"test.battery.start.quick", "T\\r"}, Sent{"test.battery.start.deep", "TL\\r"},
                          Sent{"test.battery.stop", "CT\\r"}, Sent{"test.failure.start", "T\\r"},
                          Sent{"beeper.toggle", "Q\\r"}, Sent{"shutdown.return", "S02R9999\\r"}}) {
        const qsizetype before = sim.count(c.received);
        const Upsc sent = upscmd("boss", "s3cret", c.cmd);
        EXPECT_EQ(sent.code, 0) << c.cmd << " " << sent.err.toStdString();
        EXPECT_TRUE(test::WaitFor([&] { return sim.count(c.received) == before + 1; }, kBound))
            << c.cmd << "\n"
            << sim.out().right(1000).toStdString();
    }
    // The unit toggled its beeper, and its status line says so.
    EXPECT_TRUE(test::WaitFor([&] { return upsc({r.target, "ups.beeper.status"}).out == "enabled"; }, kBound));
    // The monitor names the user and host that ordered shutdown.return.
    EXPECT_TRUE(app.stderrText().contains("UPS turn-off ordered by boss@127.0.0.1")) << app.stderrText().toStdString();

    app.terminate();
    EXPECT_TRUE(app.waitFinished(kBound));
}
