#include "protect/shutdown.h"
#include "link/settings.h"

#include "config/loadconfig.h"
#include "link/commands.h"
#include "link/linkio.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/poweroff.h"
#include "platform/process.h"
#include "platform/progdir.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "schedule/scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace ups {
namespace {

// Where the sequence is. Each wait is a timer or a watch owned by `run`, so
// the event loop (polling, the tray, the network server) keeps going.
enum class Step { Idle, Starting, SavingFiles, Followers, TurnOff, PoweringOff };
Step step = Step::Idle;
std::unique_ptr<QObject> run;
// A power-off request failed while on battery: automatic starts wait until
// the load is off the battery again.
bool failedThisOutage = false;
QString powerOffWarning;

bool (*automaticGate)() = nullptr;

Followers noFollowers;
Followers* followers = &noFollowers;

constexpr int kCheckEveryMs = 20;
constexpr int kMinTurnOffWaitMs = 2500;
constexpr int kMaxTurnOffWaitMs = 15000;

bool switchOn(const char* key) { return IniSwitchOn(ReadConfig(QString::fromLatin1(key))); }

poweroff::Action configuredAction()
{
    return poweroff::ActionFrom(ReadConfig(QStringLiteral("Shutdown Action"), QStringLiteral("PowerOff")));
}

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

// Calls `done` from the event loop once `ready` holds or `boundMs` passed.
void waitUntil(std::function<bool()> ready, int boundMs, std::function<void()> done)
{
    if (ready()) {
        done();
        return;
    }
    auto* t = new QTimer(run.get());
    const QDeadlineTimer deadline(boundMs);
    QObject::connect(t, &QTimer::timeout, run.get(), [t, ready, deadline, done] {
        if (!ready() && !deadline.hasExpired())
            return;
        t->stop();
        t->deleteLater();
        done();
    });
    t->start(kCheckEveryMs);
}

void finished()
{
    step = Step::Idle;
    if (run)
        run.release()->deleteLater();  // a callback of it may still be running
}

void powerOffFailed(const poweroff::Outcome& o)
{
    failedThisOutage = true;
    finished();
    Monitor().resumeMonitoring();
    const QString text = NoticeText(Notice::PowerOffFailed, o.failure);
    trouble::Say(QStringLiteral("power-off failed: %1; monitoring goes on").arg(o.failure));
    powerOffWarning = text;
    LogNotice(Notice::PowerOffFailed, o.failure);
    Monitor().showPanel();
}

void end()
{
    if (!switchOn("Shutdown System")) {
        Monitor().exitMonitor();  // still within the sequence: no mail is waited for
        finished();
        return;
    }
    if (!Monitor().beginExit()) {
        finished();
        return;
    }
    step = Step::PoweringOff;
    const QString key = ReadConfig(QStringLiteral("Shutdown Key"), QString::fromLatin1(kDefaultShutdownKey));
    poweroff::Request(configuredAction(), key, run.get(), [](const poweroff::Outcome& o) {
        if (!o.ok) {
            powerOffFailed(o);
            return;
        }
        Monitor().finishExit();
        finished();
    });
}

void turnOff()
{
    step = Step::TurnOff;
    if (!switchOn("TurnOff UPS")) {
        end();
        return;
    }
    const QString cmd = CommandFor(UpsAction::TurnOff, CurrentSettings().ModelKey, UpsFlags.SelfTest != kFalse,
                                   ReadConfig(QStringLiteral("TurnOff Delay")));
    if (cmd.isEmpty()) {
        end();
        return;
    }
    QueueCommand(cmd, CommandKind::TurnOff);
    // Sent is not enough: the bytes must have left the port.
    const auto gone = [] { return !TurnOffWaiting() && Serial().outputDrained(); };
    const int bound = TurnOffWaitMs(cmd);
    waitUntil(gone, bound, [gone, cmd, bound] {
        if (!gone())
            trouble::Say(QStringLiteral("the UPS turn-off %1 had not left within %2 ms; the sequence goes on")
                             .arg(cmd)
                             .arg(bound));
        end();
    });
}

void waitForFollowers()
{
    step = Step::Followers;
    // Whether or not the UPS is switched off, this monitor goes away and so
    // does what the followers watch: they go first.
    waitUntil([] { return ShutdownFollowers().stillUp() == 0; }, std::max(ShutdownFollowers().waitMs(), 0), turnOff);
}

void saveFiles()
{
    step = Step::SavingFiles;
    if (!switchOn("AutoSave")) {
        waitForFollowers();
        return;
    }
    process::StartAndWatch(AppPath(QStringLiteral("\\CLOSENT.exe")), {}, kCloseAppsWaitMs, run.get(),
                           [](process::WaitResult) { waitForFollowers(); });
}

}  // namespace

Followers& ShutdownFollowers() { return *followers; }
void SetShutdownFollowers(Followers* f) { followers = f ? f : &noFollowers; }

int TurnOffWaitMs(const QString& command)
{
    const int period = Monitor().pollPeriod().value_or(500);
    // Over USB a command leaves two bytes a cycle, its carriage return last.
    const int cycles = PolledPath() == LinkPath::Usb ? static_cast<int>((command.size() + 2) / 2) : 1;
    constexpr int kMarginCycles = 4;
    return std::clamp((cycles + kMarginCycles) * period, kMinTurnOffWaitMs, kMaxTurnOffWaitMs);
}

bool ShutdownRunning() { return step != Step::Idle; }

void SetAutomaticShutdownGate(bool (*allowed)()) { automaticGate = allowed; }

void PowerBackForShutdown() { failedThisOutage = false; }

void RunShutdown(ShutdownTrigger trigger)
{
    // A due scheduled shutdown is taken now, by this sequence or the one
    // running; it does not start another.
    if (ScheduledShutdown == kScheduledShutdownDue)
        ScheduledShutdown = 0;
    if (step != Step::Idle)
        return;
    if (trigger == ShutdownTrigger::Automatic && (failedThisOutage || (automaticGate && !automaticGate())))
        return;
    step = Step::Starting;
    run = std::make_unique<QObject>();
    ShutdownFollowers().shutdownStarting();
    TellEventListeners(NoticeEvent(Notice::ShutdownBegins, {}, clock::now()));

    Monitor().hideMe();
    Ui().hideHostWindow();

    if (switchOn("Command File"))
        runCommandFile();
    saveFiles();
}

void CheckPowerOffRoute()
{
    if (!switchOn("Shutdown System")) {
        powerOffWarning.clear();
        return;
    }
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    poweroff::Check(configuredAction(), context, [](const poweroff::Readiness& r) {
        if (r.problem.isEmpty()) {
            if (!powerOffWarning.isEmpty())
                trouble::Say(QStringLiteral("power-off: %1 is ready").arg(r.route));
            powerOffWarning.clear();
            return;
        }
        const QString text = NoticeText(Notice::PowerOffNotReady, r.problem);
        if (text == powerOffWarning)
            return;  // said already
        powerOffWarning = text;
        trouble::Say(QStringLiteral("power-off: %1").arg(r.problem));
        LogNotice(Notice::PowerOffNotReady, r.problem);
    });
}

QString PowerOffWarning() { return powerOffWarning; }

void ResetShutdown()
{
    step = Step::Idle;
    run.reset();
    failedThisOutage = false;
    powerOffWarning.clear();
}

}  // namespace ups
