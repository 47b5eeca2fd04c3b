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
#include "records/records.h"
#include "platform/clock.h"
#include "schedule/scheduler.h"

#include <algorithm>

namespace ups {

CountdownCountersRec CountdownCounters;
int32_t RunSeconds = 0;

namespace {

qint64 lastTickMs = -1;

// The seconds this tick stands for: one, or as many as really passed when
// the event loop was held up, so a stalled loop never stretches a countdown.
int32_t secondsThisTick()
{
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

bool OnBattery() { return OnBattery(UpsFlags); }

void OneSecondTick()
{
    if (Exiting)
        return;
    const int32_t n = secondsThisTick();
    if (ScheduledShutdown == kScheduledShutdownDue) {
        RunShutdown();
        if (Exiting)
            return;
    }
    CountdownCountersRec& c = CountdownCounters;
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
        if (UpsFlags.BattLow != kFalse) {
            left = secondsLeft(c.LowBattSeconds, set.LowBattDelay);
            runOut = left == 0;
        } else {
            left = secondsLeft(c.AcFailSeconds, set.AcFailDelay);
            runOut = left == 0;
            c.LowBattSeconds = 0;
        }
        if (runOut) {
            RunShutdown();
            if (Exiting)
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
            StateLineText = CountdownMessage(left);
            AlertCountdown(left);
        } else {
            StateLineText = failure;
        }
    }

    if (seconds(c.RecordSeconds) > set.RecordInterval) {
        c.RecordSeconds = 0;
        const UpsStatusRec& u = UpsStatus;
        // A lost row does not stop the timer.
        LogData({u.InVolt, u.OutVolt, u.Frequency, u.LoadPct, u.BattVolt, u.Temperature});
    }
    RunSeconds += n;
}

void ResetProtect()
{
    CountdownCounters = {};
    RunSeconds = 0;
    lastTickMs = -1;
    ResetShutdown();
    ResetEvents();
    ResetEventProgram();
    ResetAlerts();
    ResetRuntime();
    StateLineText.clear();
    Exiting = false;
    TakeEmailRequests();
}

}  // namespace ups
