// The fresh-start resets of each folder, for the test programs to compose in
// their ResetForTests (a header, so the support library links none of them).
#pragma once

#include "platform/serialport.h"
#include "platform/trouble.h"

#ifdef UPS_RESET_LINK
#include "link/cycle.h"
#include "link/status.h"
#include "usb/hidusb.h"
#endif
#ifdef UPS_RESET_RECORDS
#include "records/records.h"
#endif
#ifdef UPS_RESET_CONFIG
#include "config/loadconfig.h"
#endif
#ifdef UPS_RESET_SCHEDULE
#include "schedule/scheduler.h"
#endif
#ifdef UPS_RESET_PROTECT
#include "protect/alerts.h"
#include "protect/countdown.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#endif

namespace ups::test {

inline void ResetLayers()
{
    trouble::Reset();
#ifdef UPS_RESET_LINK
    ResetLinkState();
    ResetCycle();
    UnloadHidUsb();
#endif
#ifdef UPS_RESET_RECORDS
    ResetRecords();
#endif
#ifdef UPS_RESET_CONFIG
    ApplySettings(Settings{});
#endif
#ifdef UPS_RESET_SCHEDULE
    ResetSchedule();
#endif
#ifdef UPS_RESET_PROTECT
    ResetProtect();
    SetMonitorHost(nullptr);
    AddEventListener(&EventProgram());
    AddEventListener(&DesktopAlerts());
#endif
}

}  // namespace ups::test
