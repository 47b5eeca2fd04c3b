// The shutdown sequence with recording fake helpers in a temp program folder.
// Nothing here may power anything off: every helper only appends to a file.
#include "link/settings.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/serialport.h"
#include "protect/monitorhost.h"
#include "protect/countdown.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace ups;

namespace {

struct Recorder : ShellUi {
    int hostHides = 0;
    int panelHides = 0;
    void hideHostWindow() override { ++hostHides; }
    void hidePanelWindow() override { ++panelHides; }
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

class Sequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUi(&ui);
        for (const char* h : {"CLOSENT.exe", "shut.exe", "cmd.sh"})
            fakeHelper(pf, h);
    }
    void TearDown() override
    {
        SetUi(nullptr);
        ResetShutdown();
    }

    // Plays the polling cycle: takes the queued command once it is there.
    struct FakeCycle {
        QTimer timer;
        QString taken;
        std::function<void()> onTake;
        FakeCycle()
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (PendingCommand.isEmpty() || !taken.isEmpty())
                    return;
                taken = PendingCommand;
                if (onTake)
                    onTake();
                PendingCommand.clear();
            });
            timer.start(30);
        }
    };

    test::TempProgramFolder pf;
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
            ScheduledShutdown = kScheduledShutdownDue;
            OneSecondTick();
            RunShutdown();
        };
        RunShutdown();
        ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); })) << c.model;
        EXPECT_EQ(ScheduledShutdown, 0) << c.model;  // taken by the running sequence, not a second one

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
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(ui.hostHides, 2);
    EXPECT_TRUE(PowerOffWarning().startsWith("Power-off failed: ")) << PowerOffWarning().toStdString();
    EXPECT_TRUE(LastEventText.startsWith("Power-off failed: ")) << LastEventText.toStdString();

    // The countdown that stays run out does not start it again and again.
    RunShutdown(ShutdownTrigger::Automatic);
    EXPECT_FALSE(ShutdownRunning());
    EXPECT_EQ(ui.hostHides, 2);
    RunShutdown(ShutdownTrigger::Person);
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }));
    EXPECT_EQ(ui.hostHides, 3);
    // Once the load is off the battery, the next outage starts it as before.
    PowerBackForShutdown();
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
    RunShutdown();
    EXPECT_EQ(PendingCommand.toStdString(), "S02R9999");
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
