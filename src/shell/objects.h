// Every folder's state for one run of the monitor: made before anything
// runs, gone after everything stopped. Members go in layer order, so a lower
// folder's state is made first and dropped last.
#pragma once

#include "config/settingsstate.h"
#include "link/linkstate.h"
#include "mail/mailer.h"
#include "net/netstate.h"
#include "panel/panelmodel.h"
#include "platform/trouble.h"
#include "protect/state.h"
#include "records/outages.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "usb/hidusb.h"

namespace ups {

struct MonitorObjects {
    trouble::Troubles troubles;
    MonitoredLink link;
    HidUsbState usb;
    RecordsState records;
    RecentOutageState recentOutage;
    SettingsState settings;
    ScheduleState schedule;
    mail::MailerState mail;
    ProtectState protect;
    net::NetState net;
    PanelState panel;
};

}  // namespace ups
