#include "protect/countdown.h"

#include "config/loadconfig.h"
#include "link/settings.h"
#include "link/status.h"
#include "link/upsstate.h"
#include "protect/alerts.h"
#include "protect/email.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/runtime.h"
#include "protect/shutdown.h"
#include "protect/state.h"
#include "records/records.h"
#include "platform/clock.h"
#include "schedule/scheduler.h"

#include <algorithm>

namespace ups {

namespace {

ProtectState::CountdownPart& state() { return ProtectState::get().countdown; }

// The seconds this tick stands for: one, or as many as really passed when
// the event loop was held up, so a stalled loop never stretches a countdown.
int32_t secondsThisTick()
{
    qint64& lastTickMs = state().lastTickMs;
    const qint64 now = clock::monotonicMs();
    const qint64 elapsed = lastTickMs < 0 ? 1000 : now - lastTickMs;
    lastTickMs = now;
    constexpr qint64 kMaxCatchUp = 3600;
    return static_cast<int32_t>(std::clamp<qint64>((elapsed + 500) / 1000, 1, kMaxCatchUp));
}

using std::chrono::seconds;

// What remains of `delay` after `counted` seconds; 0 once it has run out.
int32_t secondsLeft(int32_t counted, seconds delay)
{
    return seconds(counted) < delay ? static_cast<int32_t>((delay - seconds(counted)).count()) : 0;
}

}  // namespace

void HearUpsFrom(UpsState& ups) { ProtectState::get().ups.follow(ups); }

const UpsSnapshot& UpsHeard() { return ProtectState::get().ups.get(); }

bool OnBattery() { return UpsHeard().onBattery; }

bool BatteryLow() { return UpsHeard().batteryLow || EstimatedLow(); }

UpsFlagsRec ProtectedFlags()
{
    UpsFlagsRec f = UpsHeard().flags;
    f.BattLow = vb(BatteryLow());
    return f;
}

void OneSecondTick()
{
    if (Monitor().exiting())
        return;
    const int32_t n = secondsThisTick();
    if (ScheduledShutdownWaiting()) {
        RunShutdown();
        if (Monitor().exiting())
            return;
    }
    CountdownCountersRec& c = state().counters;
    const Settings& set = CurrentSettings();
    c.AcFailSeconds += n;
    c.LowBattSeconds += n;
    c.WarnSeconds += n;
    c.RecordSeconds += n;

    if (!OnBattery()) {
        c.AcFailSeconds = c.WarnSeconds = c.LowBattSeconds = 0;
        PowerBackForShutdown();
        AlertCountdown(-1);
    } else {
        int32_t left = 0;
        bool runOut = false;
        if (BatteryLow()) {
            left = secondsLeft(c.LowBattSeconds, set.LowBattDelay);
            runOut = left == 0;
        } else {
            left = secondsLeft(c.AcFailSeconds, set.AcFailDelay);
            runOut = left == 0;
            c.LowBattSeconds = 0;
        }
        if (runOut) {
            RunShutdown();
            if (Monitor().exiting())
                return;
        }
        if (seconds(c.WarnSeconds) > set.WarnInterval) {
            c.WarnSeconds = 0;
            if (CurrentSettings().popupWarnings)
                Monitor().showPanel();
        }
        // After a failed power-off the count has run out for nothing: the
        // panel says what happened instead.
        const QString failure = PowerOffFailureText();
        if (failure.isEmpty()) {
            SayOnStateLine(CountdownMessage(left));
            AlertCountdown(left);
        } else {
            SayOnStateLine(failure);
        }
    }

    if (seconds(c.RecordSeconds) > set.RecordInterval) {
        c.RecordSeconds = 0;
        const UpsStatusRec& u = UpsHeard().status;
        // A lost row does not stop the timer.
        LogData({u.InVolt, u.OutVolt, u.Frequency, u.LoadPct, u.BattVolt, u.Temperature});
    }
    state().runSeconds += n;
}

const CountdownCountersRec& CountdownCounters() { return state().counters; }
int32_t RunSeconds() { return state().runSeconds; }

}  // namespace ups
