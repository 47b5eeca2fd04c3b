#include "shell/pollcycle.h"

#include "link/cycle.h"
#include "link/linkio.h"
#include "link/status.h"
#include "net/fleet.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "shell/upsmon.h"

#include <exception>
#include <typeinfo>

namespace ups {
namespace {

void reportFault(const char* kind, const QString& what)
{
    trouble::Raise(QStringLiteral("poll cycle: ") + QLatin1String(kind),
                   QStringLiteral("poll cycle: %1; polling goes on").arg(what));
}

}  // namespace

void Guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        reportFault(typeid(e).name(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportFault("unknown", QStringLiteral("an unknown fault"));
    }
}

PollDriver::PollDriver(QTimer& timer) : timer_(timer)
{
    connect(&timer_, &QTimer::timeout, this, &PollDriver::tick);
    // Direct: a queued call would cost the event loop another round per
    // reply. The port says so from inside a read of the cycle itself only
    // by way of the loop; should anything else, it waits until the cycle is over.
    connect(&SerialEvents(), &SerialArrivals::arrived, this, [this] {
        if (!inCycle_)
            arrived();
        else if (!arrivalDeferred_) {
            arrivalDeferred_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    arrivalDeferred_ = false;
                    arrived();
                },
                Qt::QueuedConnection);
        }
    });
}

void PollDriver::readHalf(int& interval)
{
    interval = ReadReply(interval);
    if (CountEventRound() && DetectEvents() && PublishedUps().pollCount > 3)
        ShowPanel();
}

void PollDriver::arrived()
{
    if (inCycle_ || readEarly_ || Monitor().exiting() || !timer_.isActive() || !ReplyComplete())
        return;
    const InCycle busy(inCycle_);
    Guarded([this] {
        int interval = timer_.interval();
        readHalf(interval);
        earlyInterval_ = interval;
        readEarly_ = true;
        TrayIcon(StateIcon(), TrayAction::Change);
    });
}

void PollDriver::tick()
{
    const InCycle busy(inCycle_);
    timer_.stop();
    const int last = timer_.interval();
    SetPollInterval(last);
    int interval = last;
    Guarded([&] {
        ReviveSerial(last);
        if (readEarly_) {
            readEarly_ = false;
            interval = earlyInterval_;
            // Whatever trailed the reply answers no query.
            Serial().clearInput();
        } else {
            readHalf(interval);
        }
        if (NoLinkByThirdCycle())
            LogCatalogueEvent(event::CommFailure);
        if ((TaskDue() || NewScheduleDay()) && RunDueTask(PublishedUps()))
            ScheduleShutdown();
        TrayIcon(StateIcon(), TrayAction::Change);
        SendNext(interval);
        net::FleetUpdate();
    });
    SetPollInterval(interval);
    emit cycled(interval);
    // A task may have exited the monitor during the cycle.
    if (!Monitor().exiting())
        timer_.start(interval);
    RetryHeldEntries();  // the next poll is already timed
}

}  // namespace ups
