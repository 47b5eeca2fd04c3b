// The shutdown sequence with recording fake helpers in a temp program folder.
// Nothing here may power anything off: every helper only appends to a file.
#include "link/commands.h"
#include "link/linkio.h"
#include "link/settings.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/serialport.h"
#include "protect/monitorhost.h"
#include "protect/countdown.h"
#include "protect/events.h"
#include "protect/news.h"
#include "protect/shutdown.h"
#include "protect/state.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "shell/hooks.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>

using namespace ups;

namespace {

struct Recorder : ShellUi {
    int hostHides = 0;
    int panelHides = 0;
    std::vector<std::function<void()>> exitQuestions;  // each one's yes
    void hideHostWindow() override { ++hostHides; }
    void hidePanelWindow() override { ++panelHides; }
    void askExitDuringShutdown(const std::function<void()>& confirmed) override { exitQuestions.push_back(confirmed); }
};

// The host's exits, and the followers as the network server sees them.
struct HostSeen : MonitorHost {
    int exits = 0;
    int begun = 0;
    int resumed = 0;
    void exitMonitor() override { ++exits; }
    bool beginExit() override
    {
        ++begun;
        return true;
    }
    void finishExit() override { ++exits; }
    void resumeMonitoring() override { ++resumed; }
};
struct FollowersSeen : QObject {
    int told = 0;
    int withdrawn = 0;
    explicit FollowersSeen(int up = 0)
    {
        SetShutdownFollowers({up, 60000});
        connect(&News(), &ProtectNews::shutdownStarting, this, [this] { ++told; });
        connect(&News(), &ProtectNews::shutdownWithdrawn, this, [this] { ++withdrawn; });
    }
    ~FollowersSeen() override { SetShutdownFollowers({}); }
};

// What the event program and the notifications hear, in order.
struct Told : QObject {
    QStringList texts;
    Told()
    {
        connect(&News(), &ProtectNews::eventHappened, this,
                [this](const EventHappened& e) { texts << e.keyword + ": " + e.text; });
    }
    bool has(const QString& start) const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(start); });
    }
};

// A helper that writes its name and each argument in brackets to its own log.
void fakeHelper(const test::TempProgramFolder& pf, const QString& name)
{
    const QString log = pf.file(name + ".log");
    pf.writeFile(name, QStringLiteral("#!/bin/sh\n"
                                      "line=%1\n"
                                      "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                                      "echo \"$line\" >> '%2'\n")
                           .arg(name, log)
                           .toUtf8());
    QFile::setPermissions(pf.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The helper's log, one line per run ("" when it never ran).
std::string logOf(const test::TempProgramFolder& pf, const QString& name)
{
    QFile f(pf.file(name + ".log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Each test writes the switches and then reloads them, as the monitor does
// when the file changes, before it runs the sequence.
class Sequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUi(&ui);
        for (const char* h : {"CLOSENT.exe", "shut.exe", "cmd.sh"})
            fakeHelper(pf, h);
    }
    void TearDown() override { SetUi(nullptr); }

    // Each case of a table starts with protection afresh, the rest as it is.
    void protectionAfresh()
    {
        protect.reset();
        protect.emplace();
        InstallShellHooks();
    }

    // Plays the polling cycle: takes each queued command and says it went.
    struct FakeCycle {
        QTimer timer;
        QString taken;  // the first
        QStringList all;
        std::function<void()> onTake;
        FakeCycle()
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                Commands().refill();
                if (Ups().io.PendingCommand.isEmpty())
                    return;
                all << Ups().io.PendingCommand;
                if (taken.isEmpty()) {
                    taken = Ups().io.PendingCommand;
                    if (onTake)
                        onTake();
                }
                Ups().io.PendingCommand.clear();
                Commands().wrote(true);
            });
            timer.start(30);
        }
    };

    test::TempProgramFolder pf;
    std::optional<ProtectState> protect;
    Recorder ui;
};

// Counts the turns of the event loop (a 10 ms timer): proof that a wait
// lets everything else run.
struct EventLoopTicks {
    int count = 0;
    QTimer timer;
    EventLoopTicks()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++count; });
        timer.start(10);
    }
};

}  // namespace

TEST_F(Sequence, AllSwitchesOffOnlyHides)
{
    FakeCycle cycle;
    test::ReloadSettings();
    RunShutdown();
    EXPECT_EQ(ui.hostHides, 1);
    EXPECT_GE(ui.panelHides, 1);
    EXPECT_TRUE(cycle.taken.isEmpty());
    for (const char* h : {"CLOSENT.exe", "shut.exe", "cmd.sh"})
        EXPECT_EQ(logOf(pf, h), "") << h;
}

TEST_F(Sequence, EveryStepOnceInOrderWhateverRestartsItMeanwhile)
{
    struct Case {
        const char* model;
        const char* delay;
        const char* command;
    };
    for (const Case& c :
         {Case{"BACKUP", "2", "S02R9999"}, Case{"ON LINE", "1", "S01#S01"}, Case{"Smart-UPS", "3", "S"}}) {
        for (const char* h : {"CLOSENT.exe", "shut.exe", "cmd.sh"})
            QFile::remove(pf.file(QString::fromLatin1(h) + ".log"));
        ups::test::SetModelKey(c.model);
        pf.setConfig("Command File", "1");
        // The command line is the user's own: split, never given to a shell.
        pf.setConfig("File Path", pf.file("cmd.sh") + " \"two words\" ;touch " + pf.file("pwned"));
        pf.setConfig("AutoSave", "1");
        pf.setConfig("TurnOff UPS", "1");
        pf.setConfig("TurnOff Delay", c.delay);
        pf.setConfig("Shutdown System", "1");

        FakeCycle cycle;
        std::string closentAtTake, shutAtTake;
        cycle.onTake = [&] {
            closentAtTake = logOf(pf, "CLOSENT.exe");
            shutAtTake = logOf(pf, "shut.exe");
            // The one-second timer finds the same condition again.
            ScheduleShutdown();
            Ups().publish();
            OneSecondTick();
            test::ReloadSettings();
            RunShutdown();
        };
        test::ReloadSettings();
        RunShutdown();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); })) << c.model;
        EXPECT_FALSE(ScheduledShutdownWaiting()) << c.model;  // taken by the running sequence, not a second one

        EXPECT_EQ(cycle.taken.toStdString(), c.command) << c.model;
        EXPECT_EQ(closentAtTake, "CLOSENT.exe\n") << c.model;
        EXPECT_EQ(shutAtTake, "") << c.model;
        ASSERT_TRUE(test::WaitFor([&] { return !logOf(pf, "shut.exe").empty() && !logOf(pf, "cmd.sh").empty(); }));
        EXPECT_EQ(logOf(pf, "shut.exe"), std::string("shut.exe [") + kDefaultShutdownKey + "]\n");
        EXPECT_EQ(logOf(pf, "cmd.sh"), "cmd.sh [two words] [;touch] [" + pf.file("pwned").toStdString() + "]\n");
        EXPECT_EQ(logOf(pf, "CLOSENT.exe"), "CLOSENT.exe\n");
        EXPECT_FALSE(QFile::exists(pf.file("pwned")));
        EXPECT_EQ(ui.hostHides, 1) << c.model;
        ui.hostHides = 0;
    }
}

TEST_F(Sequence, ShutdownKeySettingIsPassedAndHelpersMayBeMissing)
{
    pf.setConfig("Shutdown System", "1");
    pf.setConfig("Shutdown Key", "0123456789ABCDEF01");
    test::ReloadSettings();
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([&] { return !logOf(pf, "shut.exe").empty() && !ShutdownRunning(); }));
    EXPECT_EQ(logOf(pf, "shut.exe"), "shut.exe [0123456789ABCDEF01]\n");

    // Without shut.exe the power-off goes to logind, which these tests never
    // reach: the failure is logged and shown, and a person may try again.
    for (const char* h : {"CLOSENT.exe", "shut.exe"})
        QFile::remove(pf.file(h));
    pf.setConfig("AutoSave", "1");
    pf.setConfig("Command File", "1");
    pf.setConfig("File Path", pf.file("missing.sh"));
    test::ReloadSettings();
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(ui.hostHides, 2);
    EXPECT_TRUE(PowerOffWarning().startsWith("Power-off failed: ")) << PowerOffWarning().toStdString();
    EXPECT_EQ(LastEventText(), "Monitoring resumed");  // below the failure

    // The countdown that stays run out does not start it again and again.
    test::ReloadSettings();
    RunShutdown(ShutdownTrigger::Automatic);
    EXPECT_FALSE(ShutdownRunning());
    EXPECT_EQ(ui.hostHides, 2);
    test::ReloadSettings();
    RunShutdown(ShutdownTrigger::Person);
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(ui.hostHides, 3);
    // Once the load is off the battery, the next outage starts it as before.
    PowerBackForShutdown();
    test::ReloadSettings();
    RunShutdown(ShutdownTrigger::Automatic);
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(ui.hostHides, 4);
}

TEST_F(Sequence, TurnOffWaitEndsAtItsBoundWhenNoCycleSends)
{
    ups::test::SetModelKey("BACKUP");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "2");
    pf.setConfig("Shutdown System", "1");
    test::ReloadSettings();
    RunShutdown();
    // Once the power-off route has answered again.
    ASSERT_TRUE(test::WaitFor([] { return Ups().io.PendingCommand == "S02R9999"; }));
    EXPECT_TRUE(ShutdownRunning());
    ASSERT_TRUE(test::WaitFor([&] { return !logOf(pf, "shut.exe").empty(); }));
}

// Nothing in the sequence blocks: while CLOSENT.exe saves the files the
// event loop keeps running (the polling cycle, the tray, the server).
TEST_F(Sequence, WaitsLetTheEventLoopRun)
{
    const QString stop = pf.file("stop");
    pf.writeFile("CLOSENT.exe",
                 QStringLiteral("#!/bin/sh\nwhile [ ! -f '%1' ]; do sleep 0.05; done\n").arg(stop).toUtf8());
    QFile::setPermissions(pf.file("CLOSENT.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    pf.setConfig("AutoSave", "1");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "2");
    ups::test::SetModelKey("BACKUP");
    FakeCycle cycle;
    EventLoopTicks loop;
    int& ticks = loop.count;
    test::ReloadSettings();
    RunShutdown();
    EXPECT_TRUE(ShutdownRunning());
    ASSERT_TRUE(test::WaitFor([&] { return ticks >= 5; }));
    EXPECT_TRUE(cycle.taken.isEmpty());  // the files first
    pf.writeFile("stop", "");
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(cycle.taken, "S02R9999");
}

// Taken by the cycle is not sent: the turn-off counts only once the port has
// drained it, and only then does the monitor end.
TEST_F(Sequence, TurnOffCountsOnlyOnceThePortHasDrainedIt)
{
    struct SlowLine : SerialLink {
        bool drained = false;
        bool open(const QString&, qint32) override { return true; }
        void close() override { }
        bool isOpen() const override { return true; }
        qint64 bytesWaiting() override { return 0; }
        QByteArray readAll() override { return {}; }
        void clearInput() override { }
        bool write(const QByteArray&) override { return true; }
        bool outputDrained() override { return drained; }
    };
    struct Host : MonitorHost {
        int exits = 0;
        void exitMonitor() override { ++exits; }
    } host;
    auto* line = new SlowLine;
    SetSerial(std::unique_ptr<SerialLink>(line));
    SetMonitorHost(&host);
    ups::test::SetModelKey("BACKUP");
    ups::test::SetPort(Port::Com(1));
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");

    FakeCycle cycle;
    EventLoopTicks loop;
    int& ticks = loop.count;
    test::ReloadSettings();
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([&] { return cycle.taken == "S01R9999"; }));
    const int takenAt = ticks;
    ASSERT_TRUE(test::WaitFor([&] { return ticks >= takenAt + 10; }));
    EXPECT_TRUE(ShutdownRunning());
    EXPECT_EQ(host.exits, 0);
    line->drained = true;
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(host.exits, 1);
    SetMonitorHost(nullptr);
    SetSerial(nullptr);
    ups::test::SetPort(Port::Usb());
}

TEST_F(Sequence, HelperThatOverrunsItsWaitKeepsRunning)
{
    const QString stop = pf.file("stop");
    pf.writeFile("slow.sh", QStringLiteral("#!/bin/sh\nwhile [ ! -f '%1' ]; do sleep 0.05; done\necho done > '%2'\n")
                                .arg(stop, pf.file("slow.log"))
                                .toUtf8());
    QFile::setPermissions(pf.file("slow.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto watch = [](const QString& program, const QStringList& args, int ms) {
        std::optional<process::WaitResult> result;
        QObject context;
        process::StartAndWatch(program, args, ms, &context, [&](process::WaitResult r) { result = r; });
        EXPECT_TRUE(test::WaitFor([&] { return result.has_value(); }));
        return result.value_or(process::WaitResult::NotStarted);
    };
    EXPECT_EQ(watch(pf.file("slow.sh"), {}, 200), process::WaitResult::TimedOut);
    pf.writeFile("stop", "");
    EXPECT_TRUE(test::WaitFor([&] { return QFile::exists(pf.file("slow.log")); }));

    EXPECT_EQ(watch(pf.file("CLOSENT.exe"), {"a b"}, 10000), process::WaitResult::Finished);
    EXPECT_EQ(logOf(pf, "CLOSENT.exe"), "CLOSENT.exe [a b]\n");
    EXPECT_EQ(watch(pf.file("nothing.exe"), {}, 10000), process::WaitResult::NotStarted);
    EXPECT_FALSE(process::StartDetached(pf.file("nothing.exe")));
}

namespace {

void failingShutExe(const test::TempProgramFolder& pf, const QString& waitFor = QString())
{
    const QString wait =
        waitFor.isEmpty() ? QString() : QStringLiteral("while [ ! -f '%1' ]; do sleep 0.05; done\n").arg(waitFor);
    pf.writeFile(
        "shut.exe",
        QStringLiteral("#!/bin/sh\necho started >> '%1'\n%2exit 3\n").arg(pf.file("shut.exe.log"), wait).toUtf8());
    QFile::setPermissions(pf.file("shut.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

// The UPS must not cut the power of a computer that stays up: the power-off
// route is asked again right before the turn-off, and a route that will not
// work sends no turn-off at all.
TEST_F(Sequence, TurnOffIsWithheldWhenThePowerOffWouldFail)
{
    struct Case {
        const char* name;
        bool shutdownSystem;
        bool shutExe;  // else logind, which these tests never reach
        bool executable;
        bool turnOffSent;
    } cases[] = {
        {"logind unreachable", true, false, false, false},
        {"shut.exe not executable", true, true, false, false},
        {"shut.exe ready", true, true, true, true},
        {"no power-off wanted", false, false, false, true},
    };
    ups::test::SetModelKey("BACKUP");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");
    for (const Case& c : cases) {
        protectionAfresh();
        QFile::remove(pf.file("shut.exe"));
        if (c.shutExe) {
            fakeHelper(pf, "shut.exe");
            if (!c.executable)
                QFile::setPermissions(pf.file("shut.exe"), QFile::ReadOwner | QFile::WriteOwner);
        }
        pf.setConfig("Shutdown System", c.shutdownSystem ? "1" : "0");
        HostSeen host;
        FollowersSeen followers;
        SetMonitorHost(&host);
        Told told;
        FakeCycle cycle;
        test::ReloadSettings();
        RunShutdown();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); })) << c.name;
        EXPECT_EQ(cycle.taken, c.turnOffSent ? "S01R9999" : "") << c.name;
        EXPECT_EQ(followers.told, 1) << c.name;
        if (c.turnOffSent) {
            EXPECT_EQ(host.exits, 1) << c.name;
            EXPECT_EQ(followers.withdrawn, 0) << c.name;
        } else {
            // Said as a failed power-off is; no exit entry, watched on.
            EXPECT_EQ(host.begun + host.exits, 0) << c.name;
            EXPECT_EQ(followers.withdrawn, 1) << c.name;
            EXPECT_TRUE(told.has("POWEROFF_FAILED: UPS turn-off not sent, as the power-off would fail: "))
                << c.name << told.texts.join('\n').toStdString();
            EXPECT_TRUE(PowerOffFailureText().startsWith("UPS turn-off not sent")) << c.name;
            EXPECT_TRUE(PowerOffWarning().startsWith("UPS turn-off not sent")) << c.name;
        }
        SetMonitorHost(nullptr);
    }
}

// After the turn-off has gone, a failed power-off withdraws it where the
// UPS has a cancel, and otherwise says when the UPS will cut the power. The
// followers' FSD stays only while the UPS will still cut it; the menu works.
TEST_F(Sequence, FailedPowerOffWithdrawsTheTurnOffOrSaysWhenThePowerGoes)
{
    struct Case {
        const char* model;
        QStringList sent;
        bool cancelled;
    } cases[] = {
        {"BACKUP", {"S01R9999", "C"}, true},
        {"ON LINE", {"S01#S01", "C"}, true},
        {"VESPERA", {"S"}, false},
    };
    failingShutExe(pf);
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");
    pf.setConfig("Shutdown System", "1");
    for (const Case& c : cases) {
        protectionAfresh();
        ups::test::SetModelKey(c.model);
        HostSeen host;
        FollowersSeen followers;
        SetMonitorHost(&host);
        Told told;
        FakeCycle cycle;
        test::ReloadSettings();
        RunShutdown();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); })) << c.model;
        EXPECT_EQ(cycle.all, c.sent) << c.model;
        EXPECT_EQ(host.begun, 1) << c.model;
        EXPECT_EQ(host.resumed, 1) << c.model;
        EXPECT_EQ(host.exits, 0) << c.model;
        const QString all = told.texts.join('\n');
        // The failure, then that monitoring goes on, then the UPS's fate.
        const qsizetype failed = all.indexOf("POWEROFF_FAILED: Power-off failed: shut.exe ended with code 3");
        const qsizetype resumed = all.indexOf("RESUMED: Monitoring resumed");
        EXPECT_GE(failed, 0) << all.toStdString();
        EXPECT_GT(resumed, failed) << all.toStdString();
        if (c.cancelled) {
            EXPECT_GT(all.indexOf("TURNOFF_CANCELLED: UPS turn-off cancelled"), resumed) << all.toStdString();
            EXPECT_EQ(followers.withdrawn, 1) << c.model;
            EXPECT_FALSE(TurnOffPending()) << c.model;
            EXPECT_FALSE(PowerOffFailureText().contains("cut its output")) << c.model;
        } else {
            EXPECT_TRUE(told.has("OUTPUT_CUT: The UPS will cut its output in ")) << all.toStdString();
            EXPECT_EQ(followers.withdrawn, 0) << c.model;  // their power will go
            EXPECT_TRUE(TurnOffPending()) << c.model;
            EXPECT_TRUE(PowerOffFailureText().contains("The UPS will cut its output in ")) << c.model;
        }
        EXPECT_FALSE(TurnOffWaiting()) << c.model;
        // Still on battery with the count run out: the panel's state line
        // says what failed, not "Shutdown after 0 second".
        Ups().flags.UtilityOk = kFalse;
        Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
        Ups().publish();
        OneSecondTick();
        EXPECT_TRUE(StateLineText().startsWith("Power-off failed: shut.exe ended with code 3")) << c.model;
        EXPECT_EQ(StateLineText(), PowerOffFailureText()) << c.model;
        EXPECT_FALSE(ShutdownRunning()) << c.model;  // the same outage does not start it again
        Ups().flags = {};
        Ups().publish();
        OneSecondTick();  // the power is back
        EXPECT_TRUE(PowerOffFailureText().isEmpty()) << c.model;
        // Gone means gone: the menu works again.
        EXPECT_TRUE(QueueCommand("Q")) << c.model;
        SetMonitorHost(nullptr);
    }
}

// A USB-serial adapter resetting during the outage: the turn-off written
// just before it went is not sent. It goes again once the device is back;
// when it stays away the sequence says so and goes on.
TEST_F(Sequence, TurnOffToAPortThatVanishesBeforeItDrainedGoesAgainOrIsSaidLost)
{
    struct Line : SerialLink {
        bool opened = true;
        bool comesBack = true;
        QList<QByteArray> writes;
        bool open(const QString&, qint32) override { return opened; }
        void close() override { opened = false; }
        bool isOpen() const override { return opened; }
        qint64 bytesWaiting() override { return 0; }
        QByteArray readAll() override { return {}; }
        void clearInput() override { }
        bool write(const QByteArray& data) override
        {
            if (!opened)
                return false;
            writes << data;
            if (data.startsWith("S0") && writes.count(data) == 1) {
                opened = false;  // gone between the write and the drain
                if (comesBack)
                    QTimer::singleShot(300, [this] { opened = true; });
            }
            return true;
        }
        bool outputDrained() override { return opened; }
    };
    for (bool comesBack : {true, false}) {
        protectionAfresh();
        auto* line = new Line;
        line->comesBack = comesBack;
        SetSerial(std::unique_ptr<SerialLink>(line));
        ups::test::SetModelKey("BACKUP");
        ups::test::SetPort(Port::Com(1));
        pf.setConfig("TurnOff UPS", "1");
        pf.setConfig("TurnOff Delay", "1");
        HostSeen host;
        SetMonitorHost(&host);
        Told told;
        // The link's own send, every 30 ms.
        QTimer cycle;
        QObject::connect(&cycle, &QTimer::timeout, [] {
            Commands().refill();
            SendToUps("Q1");
        });
        cycle.start(30);
        test::ReloadSettings();
        RunShutdown();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }, 30000)) << comesBack;
        cycle.stop();
        EXPECT_EQ(host.exits, 1) << comesBack;
        EXPECT_EQ(line->writes.count("S01R9999\r"), comesBack ? 2 : 1) << comesBack;
        EXPECT_EQ(told.has("TURNOFF_FAILED: The UPS turn-off could not be sent: "), !comesBack)
            << told.texts.join('\n').toStdString();
        SetMonitorHost(nullptr);
        SetSerial(nullptr);
        ups::test::SetPort(Port::Usb());
    }
}

// A person's Exit while the sequence waits (files, followers, the turn-off,
// the power-off) asks first; a yes lets every remaining step run and ends
// the monitor after them, a no leaves it running after a failed power-off.
TEST_F(Sequence, ExitDuringEachWaitAsksAndLetsTheRestRun)
{
    enum class Wait { Files, Followers, TurnOff, PowerOff };
    struct Case {
        const char* name;
        Wait wait;
        bool yes;
    } cases[] = {
        {"files", Wait::Files, true},        {"followers", Wait::Followers, true}, {"turn-off", Wait::TurnOff, true},
        {"power-off", Wait::PowerOff, true}, {"files, no", Wait::Files, false},
    };
    ups::test::SetModelKey("BACKUP");
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "1");
    pf.setConfig("Shutdown System", "1");
    const QString stop = pf.file("stop");
    for (const Case& c : cases) {
        protectionAfresh();
        QFile::remove(stop);
        QFile::remove(pf.file("shut.exe.log"));
        ui.exitQuestions.clear();
        pf.writeFile("CLOSENT.exe",
                     QStringLiteral("#!/bin/sh\nwhile [ ! -f '%1' ]; do sleep 0.05; done\n").arg(stop).toUtf8());
        QFile::setPermissions(pf.file("CLOSENT.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        pf.setConfig("AutoSave", c.wait == Wait::Files ? "1" : "0");
        failingShutExe(pf, c.wait == Wait::PowerOff ? stop : QString());
        HostSeen host;
        FollowersSeen followers(c.wait == Wait::Followers ? 1 : 0);
        SetMonitorHost(&host);
        std::optional<FakeCycle> cycle;
        if (c.wait != Wait::TurnOff)
            cycle.emplace();

        test::ReloadSettings();

        RunShutdown();
        // Held in its wait.
        const auto inWait = [&] {
            switch (c.wait) {
            case Wait::Files: return true;
            case Wait::Followers: return followers.told == 1;
            case Wait::TurnOff: return !Ups().io.PendingCommand.isEmpty();
            case Wait::PowerOff: return QFile::exists(pf.file("shut.exe.log"));
            }
            return false;
        };
        ASSERT_TRUE(test::WaitFor(inWait)) << c.name;
        PersonExit();
        ASSERT_EQ(ui.exitQuestions.size(), 1u) << c.name;
        EXPECT_TRUE(ShutdownRunning()) << c.name;
        EXPECT_EQ(host.exits, 0) << c.name;
        if (c.yes)
            ui.exitQuestions.front()();
        EXPECT_TRUE(ShutdownRunning()) << c.name;

        // The wait ends as it would have.
        pf.writeFile("stop", "");
        SetShutdownFollowers({0, 60000});  // the follower is down
        if (!cycle)
            cycle.emplace();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); })) << c.name;
        EXPECT_EQ(cycle->all, (QStringList{"S01R9999", "C"})) << c.name;
        EXPECT_EQ(test::ReadAll(pf.file("shut.exe.log")), "started\n") << c.name;
        EXPECT_EQ(host.begun, 1) << c.name;
        EXPECT_EQ(host.exits, c.yes ? 1 : 0) << c.name;
        SetMonitorHost(nullptr);
    }
}
