#include "protect/countdown.h"

#include "config/loadconfig.h"
#include "link/status.h"
#include "protect/email.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "schedule/scheduler.h"

namespace ups {

CountdownCountersRec CountdownCounters;
int32_t RunSeconds = 0;

bool OnBattery()
{
    return UpsFlags.UtilityOk == kFalse && UpsFlags.OutputOn != kFalse && UpsFlags.SelfTest == kFalse &&
           UpsFlags.CommOk != kFalse;
}

void OneSecondTick()
{
    if (Exiting)
        return;
    if (ScheduledShutdown == kScheduledShutdownDue) {
        RunShutdown();
        if (Exiting)
            return;
    }
    CountdownCountersRec& c = CountdownCounters;
    ++c.AcFailSeconds;
    ++c.LowBattSeconds;
    ++c.WarnSeconds;
    ++c.RecordSeconds;

    if (!OnBattery()) {
        c.AcFailSeconds = c.WarnSeconds = c.LowBattSeconds = 0;
    } else {
        int32_t left = 0;
        bool runOut = false;
        if (UpsFlags.BattLow != kFalse) {
            if (c.LowBattSeconds < UpsStatus.LowBattDelay)
                left = UpsStatus.LowBattDelay - c.LowBattSeconds;
            else
                runOut = true;
        } else {
            if (c.AcFailSeconds < UpsStatus.AcFailDelay)
                left = UpsStatus.AcFailDelay - c.AcFailSeconds;
            else
                runOut = true;
            c.LowBattSeconds = 0;
        }
        if (runOut) {
            RunShutdown();
            if (Exiting)
                return;
        }
        if (c.WarnSeconds > UpsStatus.WarnInterval) {
            c.WarnSeconds = 0;
            if (PopupWarnings)
                Monitor().showPanel();
        }
        StateLineText = CountdownMessage(left);
    }

    if (c.RecordSeconds > UpsStatus.RecordInterval) {
        c.RecordSeconds = 0;
        LogData();  // a lost row does not stop the timer
    }
    ++RunSeconds;
}

void ResetProtect()
{
    CountdownCounters = {};
    RunSeconds = 0;
    StateLineText.clear();
    Exiting = false;
    TakeEmailRequests();
}

}  // namespace ups
