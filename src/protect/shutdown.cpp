#include "protect/shutdown.h"
#include "link/settings.h"

#include "config/loadconfig.h"
#include "link/commands.h"
#include "link/linkio.h"
#include "link/network.h"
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
#include "protect/news.h"
#include "protect/state.h"
#include "records/records.h"
#include "schedule/scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace ups {
namespace {

using Step = ProtectState::ShutdownPart::Step;
using SentTurnOff = ProtectState::ShutdownPart::SentTurnOff;

ProtectState::ShutdownPart& st() { return ProtectState::get().shutdown; }

constexpr int kCheckEveryMs = 20;
constexpr int kMinTurnOffWaitMs = 2500;
constexpr int kMaxTurnOffWaitMs = 15000;

poweroff::Action configuredAction() { return poweroff::ActionFrom(CurrentSettings().shutdownAction); }

void runCommandFile()
{
    // The user's command line is split into program and arguments and run
    // directly, so nothing in it is interpreted by a shell.
    // A command line too long to read whole is not run at all, never cut.
    const std::optional<QString>& line = CurrentSettings().filePath;
    const QStringList parts = line ? QProcess::splitCommand(*line) : QStringList();
    if (!parts.isEmpty())
        process::StartDetached(parts.first(), parts.mid(1));
}

// Calls `done` from the event loop once `ready` holds or `boundMs` passed.
void waitUntil(const std::function<bool()>& ready, int boundMs, const std::function<void()>& done)
{
    if (ready()) {
        done();
        return;
    }
    auto* t = new QTimer(st().run.get());
    const QDeadlineTimer deadline(boundMs);
    QObject::connect(t, &QTimer::timeout, st().run.get(), [t, ready, deadline, done] {
        if (!ready() && !deadline.hasExpired())
            return;
        t->stop();
        t->deleteLater();
        done();
    });
    t->start(kCheckEveryMs);
}

int secondsUntilCut()
{
    if (!st().sentTurnOff)
        return 0;
    const qint64 gone = (clock::monotonicMs() - st().sentTurnOff->drainedAtMs) / 1000;
    return static_cast<int>(std::max<qint64>(st().sentTurnOff->delaySeconds - gone, 0));
}

// Waits on the command queue's outcome for `cmd`, within `boundMs`; a port
// that is away meanwhile gets time to come back once.
void waitForCommand(const QString& cmd, int boundMs, const std::function<void(bool sent, const QString& why)>& done)
{
    auto* t = new QTimer(st().run.get());
    auto deadline = std::make_shared<QDeadlineTimer>(boundMs);
    auto extended = std::make_shared<bool>(false);
    QObject::connect(t, &QTimer::timeout, st().run.get(), [t, cmd, boundMs, deadline, extended, done] {
        CommandQueue& q = Commands();
        const bool ours = q.text() == cmd;
        if (ours && q.state() == CommandState::Drained) {
            t->deleteLater();
            t->stop();
            done(true, {});
            return;
        }
        if (ours && q.state() == CommandState::Failed) {
            t->stop();
            t->deleteLater();
            done(false, q.failure());
            return;
        }
        if (!deadline->hasExpired())
            return;
        if (!*extended && PolledPath() == LinkPath::Serial && !Serial().isOpen()) {
            // Three missed polls before the link counts as down, then the
            // device is looked for every few seconds.
            *extended = true;
            const int period = Monitor().pollPeriod().value_or(500);
            deadline->setRemainingTime(3 * period + 2 * kSerialRetryMs);
            return;
        }
        t->stop();
        t->deleteLater();
        const QString why = QStringLiteral("not sent within %1 ms").arg(boundMs);
        q.abandon(why);
        done(false, q.text() == cmd && !q.failure().isEmpty() ? q.failure() : why);
    });
    t->start(kCheckEveryMs);
}

void finished()
{
    st().step = Step::Idle;
    emit News().shutdownRunning(false);
    if (st().run)
        st().run.release()->deleteLater();  // a callback of it may still be running
    if (st().exitWanted && st().failedThisOutage) {
        st().exitWanted = false;
        Monitor().exitMonitor();
    }
}

void withdrawn()
{
    st().sentTurnOff.reset();
    emit News().shutdownWithdrawn();
}

// The UPS will cut the power: said wherever the failure is said.
void sayOutputCut()
{
    const int left = secondsUntilCut();
    trouble::Say(QStringLiteral("the UPS turn-off cannot be withdrawn: the UPS cuts its output in %1 s").arg(left));
    LogNotice(Notice::OutputCutIn, QString::number(left));
}

// A turn-off has gone out and the power-off failed: the UPS is told to
// cancel it where its protocol has a way.
void withdrawTurnOff()
{
    st().step = Step::Withdrawing;
    const QString cancel = CommandFor(UpsAction::CancelTurnOff, CurrentLink().ModelKey);
    if (cancel.isEmpty() || !Commands().submit(cancel, CommandKind::Cancel)) {
        sayOutputCut();
        finished();
        return;
    }
    waitForCommand(cancel, TurnOffWaitMs(cancel), [cancel](bool sent, const QString& why) {
        if (sent) {
            trouble::Say(QStringLiteral("the UPS turn-off was cancelled (%1 sent)").arg(cancel));
            LogNotice(Notice::TurnOffCancelled, {});
            withdrawn();
        } else {
            trouble::Say(QStringLiteral("the UPS turn-off cancel %1 could not be sent: %2").arg(cancel, why));
            sayOutputCut();
        }
        finished();
    });
}

void powerOffFailed(const poweroff::Outcome& o)
{
    st().failedThisOutage = true;
    Monitor().resumeMonitoring();
    const QString text = NoticeText(Notice::PowerOffFailed, o.failure);
    trouble::Say(QStringLiteral("power-off failed: %1; monitoring goes on").arg(o.failure));
    st().failureText = text;
    LogNotice(Notice::PowerOffFailed, o.failure);
    LogNotice(Notice::MonitoringResumed, {});
    Monitor().showPanel();
    if (TurnOffPending()) {
        withdrawTurnOff();
        return;
    }
    withdrawn();
    finished();
}

// The power-off would fail: the UPS keeps its output, and the machine runs
// on watched.
void turnOffWithheld(const QString& problem)
{
    st().failedThisOutage = true;
    st().failureText = NoticeText(Notice::TurnOffWithheld, problem);
    trouble::Say(
        QStringLiteral("UPS turn-off not sent, as the power-off would fail: %1; monitoring goes on").arg(problem));
    LogNotice(Notice::TurnOffWithheld, problem);
    withdrawn();
    Monitor().showPanel();
    finished();
}

void end()
{
    if (!CurrentSettings().shutdownSystem) {
        Monitor().exitMonitor();  // still within the sequence: no mail is waited for
        finished();
        return;
    }
    if (!Monitor().beginExit()) {
        finished();
        return;
    }
    st().step = Step::PoweringOff;
    const QString key = CurrentSettings().shutdownKey;
    poweroff::Request(configuredAction(), key, st().run.get(), [](const poweroff::Outcome& o) {
        if (!o.ok) {
            powerOffFailed(o);
            return;
        }
        Monitor().finishExit();
        finished();
    });
}

void sendTurnOff(const QString& cmd)
{
    st().step = Step::TurnOff;
    if (!Commands().submit(cmd, CommandKind::TurnOff)) {
        end();
        return;
    }
    // Written is not enough: the bytes must have left the port.
    waitForCommand(cmd, TurnOffWaitMs(cmd), [cmd](bool sent, const QString& why) {
        if (sent) {
            bool isNumber = false;
            const double minutes = CurrentSettings().turnOffDelay.trimmed().toDouble(&isNumber);
            st().sentTurnOff =
                SentTurnOff{clock::monotonicMs(), isNumber ? static_cast<int>(std::lround(minutes * 60)) : 60};
        } else {
            trouble::Say(
                QStringLiteral("the UPS turn-off %1 could not be sent: %2; the sequence goes on").arg(cmd, why));
            LogNotice(Notice::TurnOffNotSent, why);
        }
        end();
    });
}

void turnOff()
{
    st().step = Step::TurnOff;
    if (!CurrentSettings().turnOffUps) {
        end();
        return;
    }
    const QString cmd = CommandFor(UpsAction::TurnOff, CurrentLink().ModelKey, UpsHeard().flags.SelfTest != kFalse,
                                   CurrentSettings().turnOffDelay);
    if (cmd.isEmpty()) {
        end();
        return;
    }
    if (!CurrentSettings().shutdownSystem) {
        sendTurnOff(cmd);
        return;
    }
    // The UPS must not cut a computer that stays up: the route is asked
    // again now, not trusted from the check at start.
    st().step = Step::CheckingRoute;
    poweroff::Check(configuredAction(), st().run.get(), [cmd](const poweroff::Readiness& r) {
        if (!r.ready) {
            turnOffWithheld(r.problem);
            return;
        }
        sendTurnOff(cmd);
    });
}

void waitForFollowers()
{
    st().step = Step::Followers;
    // Whether or not the UPS is switched off, this monitor goes away and so
    // does what the followers watch: they go first.
    waitUntil([] { return st().followers.stillUp == 0; }, std::max(st().followers.waitMs, 0), turnOff);
}

void saveFiles()
{
    st().step = Step::SavingFiles;
    if (!CurrentSettings().autoSave) {
        waitForFollowers();
        return;
    }
    process::StartAndWatch(AppPath(QStringLiteral("\\CLOSENT.exe")), {}, kCloseAppsWaitMs, st().run.get(),
                           [](process::WaitResult) { waitForFollowers(); });
}

}  // namespace

Followers ShutdownFollowers() { return st().followers; }
void SetShutdownFollowers(Followers f) { st().followers = f; }

int TurnOffWaitMs(const QString& command)
{
    const int period = Monitor().pollPeriod().value_or(500);
    // Over USB a command leaves two bytes a cycle, its carriage return last.
    const int cycles = PolledPath() == LinkPath::Usb ? static_cast<int>((command.size() + 2) / 2) : 1;
    constexpr int kMarginCycles = 4;
    return std::clamp((cycles + kMarginCycles) * period, kMinTurnOffWaitMs, kMaxTurnOffWaitMs);
}

bool ShutdownRunning() { return st().step != Step::Idle; }

void SetNetworkShutdownAllowed(bool allowed) { st().networkAllows = allowed; }

void ScheduleShutdown() { st().scheduledDue = true; }
bool ScheduledShutdownWaiting() { return st().scheduledDue; }

void PowerBackForShutdown()
{
    if (!st().failedThisOutage)
        return;
    st().failedThisOutage = false;
    st().failureText.clear();
}

QString PowerOffFailureText()
{
    if (!st().failedThisOutage || st().failureText.isEmpty())
        return {};
    if (!TurnOffPending() || st().step == Step::Withdrawing)
        return st().failureText;
    return st().failureText + QLatin1Char(' ') + NoticeText(Notice::OutputCutIn, QString::number(secondsUntilCut()));
}

bool TurnOffPending()
{
    if (st().sentTurnOff && secondsUntilCut() <= 0)
        st().sentTurnOff.reset();
    return st().sentTurnOff.has_value();
}

void ExitAfterShutdown()
{
    if (st().step != Step::Idle)
        st().exitWanted = true;
}

void RunShutdown(ShutdownTrigger trigger)
{
    // A due scheduled shutdown is taken now, by this sequence or the one
    // running; it does not start another.
    st().scheduledDue = false;
    if (st().step != Step::Idle)
        return;
    if (trigger == ShutdownTrigger::Automatic && (st().failedThisOutage || (OnNetwork() && !st().networkAllows)))
        return;
    st().step = Step::Starting;
    emit News().shutdownRunning(true);
    st().run = std::make_unique<QObject>();
    emit News().shutdownStarting();
    TellEventListeners(NoticeEvent(Notice::ShutdownBegins, {}, clock::now()));

    Monitor().hideMe();
    Ui().hideHostWindow();

    if (CurrentSettings().commandFile)
        runCommandFile();
    saveFiles();
}

void CheckPowerOffRoute()
{
    if (!CurrentSettings().shutdownSystem) {
        st().powerOffWarning.clear();
        return;
    }
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    poweroff::Check(configuredAction(), context, [](const poweroff::Readiness& r) {
        if (r.problem.isEmpty()) {
            if (!st().powerOffWarning.isEmpty())
                trouble::Say(QStringLiteral("power-off: %1 is ready").arg(r.route));
            st().powerOffWarning.clear();
            return;
        }
        const QString text = NoticeText(Notice::PowerOffNotReady, r.problem);
        if (text == st().powerOffWarning)
            return;  // said already
        st().powerOffWarning = text;
        trouble::Say(QStringLiteral("power-off: %1").arg(r.problem));
        LogNotice(Notice::PowerOffNotReady, r.problem);
    });
}

QString PowerOffWarning()
{
    const QString failure = PowerOffFailureText();
    return failure.isEmpty() ? st().powerOffWarning : failure;
}

}  // namespace ups
