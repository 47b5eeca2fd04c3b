#include "protect/shutdown.h"

#include "config/loadconfig.h"
#include "link/commands.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/progdir.h"
#include "protect/monitorhost.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>

namespace ups {
namespace {

bool running = false;
Followers noFollowers;
Followers* followers = &noFollowers;

bool switchOn(const char* key) { return IniSwitchOn(ReadConfig(QString::fromLatin1(key))); }

void runCommandFile()
{
    // The user's command line is split into program and arguments and run
    // directly, so nothing in it is interpreted by a shell.
    // A command line too long to read whole is not run at all, never cut.
    const std::optional<QString> line = ReadConfigWhole(QStringLiteral("File Path"));
    const QStringList parts = line ? QProcess::splitCommand(*line) : QStringList();
    if (!parts.isEmpty())
        process::StartDetached(parts.first(), parts.mid(1));
}

// Lets the poll timer (and every other event) run until the polling cycle
// has taken the command, or the bound passes.
void waitForCommandSent()
{
    const QDeadlineTimer deadline(TurnOffWaitMs());
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (PendingCommand.isEmpty() || deadline.hasExpired())
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

// Lets every event run (the followers are served meanwhile) until no
// follower is still up, or the bound passes.
void waitForFollowers()
{
    const int bound = ShutdownFollowers().waitMs();
    if (bound <= 0 || ShutdownFollowers().stillUp() == 0)
        return;
    const QDeadlineTimer deadline(bound);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (ShutdownFollowers().stillUp() == 0 || deadline.hasExpired())
            loop.quit();
    });
    check.start(50);
    loop.exec();
}

}  // namespace

Followers& ShutdownFollowers() { return *followers; }
void SetShutdownFollowers(Followers* f) { followers = f ? f : &noFollowers; }

int TurnOffWaitMs()
{
    const int period = Monitor().pollPeriod().value_or(500);
    return std::clamp(5 * period, 2500, 15000);
}

bool ShutdownRunning() { return running; }

void RunShutdown()
{
    if (running)
        return;
    running = true;
    ShutdownFollowers().shutdownStarting();

    Monitor().hideMe();
    Ui().hideHostWindow();

    if (switchOn("Command File"))
        runCommandFile();

    if (switchOn("AutoSave"))
        process::RunAndWait(AppPath(QStringLiteral("\\CLOSENT.exe")), {}, kCloseAppsWaitMs);

    // Whether or not the UPS is switched off, this monitor goes away and so
    // does what the followers watch: they go first.
    waitForFollowers();

    if (switchOn("TurnOff UPS")) {
        const QString delay = ReadConfig(QStringLiteral("TurnOff Delay"));
        const QString cmd =
            CommandFor(UpsAction::TurnOff, UpsStatus.ModelKey, UpsFlags.SelfTest != kFalse, delay);
        if (!cmd.isEmpty()) {
            PendingCommand = cmd;
            waitForCommandSent();
        }
    }

    Monitor().exitMonitor();

    if (switchOn("Shutdown System")) {
        const QString key = ReadConfig(QStringLiteral("Shutdown Key"), QString::fromLatin1(kDefaultShutdownKey));
        process::StartDetached(AppPath(QStringLiteral("\\shut.exe")), {key});
    }

    // Normally the program ends now; without a host (tests) the sequence
    // may be started again.
    running = false;
}

}  // namespace ups
