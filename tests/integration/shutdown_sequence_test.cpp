// The shutdown sequence with recording fake helpers in a temp program folder.
// Nothing here may power anything off: every helper only appends to a file.
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "protect/countdown.h"
#include "protect/shutdown.h"
#include "schedule/scheduler.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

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
    void TearDown() override { SetUi(nullptr); }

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
    for (const Case& c : {Case{"BACKUP", "2", "S02R9999"}, Case{"ON LINE", "1", "S01#S01"},
                          Case{"Smart-UPS", "3", "S"}}) {
        for (const char* h : {"CLOSENT.exe", "shut.exe", "cmd.sh"})
            QFile::remove(pf.file(QString::fromLatin1(h) + ".log"));
        UpsStatus.ModelKey = c.model;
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
        ScheduledShutdown = 0;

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
    ASSERT_TRUE(test::WaitFor([&] { return !logOf(pf, "shut.exe").empty(); }));
    EXPECT_EQ(logOf(pf, "shut.exe"), "shut.exe [0123456789ABCDEF01]\n");

    for (const char* h : {"CLOSENT.exe", "shut.exe"})
        QFile::remove(pf.file(h));
    pf.setConfig("AutoSave", "1");
    pf.setConfig("Command File", "1");
    pf.setConfig("File Path", pf.file("missing.sh"));
    RunShutdown();
    EXPECT_EQ(ui.hostHides, 2);
}

TEST_F(Sequence, TurnOffWaitEndsAtItsBoundWhenNoCycleSends)
{
    UpsStatus.ModelKey = "BACKUP";
    pf.setConfig("TurnOff UPS", "1");
    pf.setConfig("TurnOff Delay", "2");
    pf.setConfig("Shutdown System", "1");
    RunShutdown();
    EXPECT_EQ(PendingCommand.toStdString(), "S02R9999");
    ASSERT_TRUE(test::WaitFor([&] { return !logOf(pf, "shut.exe").empty(); }));
}

TEST_F(Sequence, HelperThatOverrunsItsWaitKeepsRunning)
{
    const QString stop = pf.file("stop");
    pf.writeFile("slow.sh", QStringLiteral("#!/bin/sh\nwhile [ ! -f '%1' ]; do sleep 0.05; done\necho done > '%2'\n")
                                .arg(stop, pf.file("slow.log"))
                                .toUtf8());
    QFile::setPermissions(pf.file("slow.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(process::RunAndWait(pf.file("slow.sh"), {}, 200), process::WaitResult::TimedOut);
    pf.writeFile("stop", "");
    EXPECT_TRUE(test::WaitFor([&] { return QFile::exists(pf.file("slow.log")); }));

    EXPECT_EQ(process::RunAndWait(pf.file("CLOSENT.exe"), {"a b"}, 10000), process::WaitResult::Finished);
    EXPECT_EQ(logOf(pf, "CLOSENT.exe"), "CLOSENT.exe [a b]\n");
    EXPECT_EQ(process::RunAndWait(pf.file("nothing.exe"), {}, 10000), process::WaitResult::NotStarted);
    EXPECT_FALSE(process::StartDetached(pf.file("nothing.exe")));
}
