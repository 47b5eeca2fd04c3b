#pragma once

#include "link/status.h"

#include <cstdint>

namespace ups {

// Seconds counted by the one-second timer; all 0 at start.
struct CountdownCountersRec {
    int32_t LowBattSeconds = 0;  // on battery since the battery went low
    int32_t WarnSeconds = 0;     // on battery since the last pop-up warning
    int32_t AcFailSeconds = 0;   // on battery since the utility failed
    int32_t RecordSeconds = 0;   // since the last readings row
};

// The counters as the last tick left them.
const CountdownCountersRec& CountdownCounters();
// Seconds the monitor has run.
int32_t RunSeconds();

// One tick of the one-second timer.
void OneSecondTick();

// Protection reads the snapshots `ups` publishes (the shell hands it the
// monitored UPS once at start); until the next one, the last it published.
void HearUpsFrom(UpsState& ups);
// The last snapshot protection heard.
const UpsSnapshot& UpsHeard();

// The load runs from the battery: utility failed, output on, no self-test,
// and the link is good.
bool OnBattery();
// Battery low as protection acts on it: the UPS says so, or the run-time
// estimate has reached its limit on battery. The event, the countdown and
// the clients all follow this one fact.
bool BatteryLow();
// The last published flags with BattLow as BatteryLow() says.
UpsFlagsRec ProtectedFlags();

}  // namespace ups
