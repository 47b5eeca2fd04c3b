// Every folder's state for one run of the monitor: made before anything
// runs, gone after everything stopped. Members go in layer order, so a lower
// folder's state is made first and dropped last.
#pragma once

#include "link/linkstate.h"
#include "mail/mailer.h"
#include "records/outages.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "usb/hidusb.h"

namespace ups {

struct MonitorObjects {
    MonitoredLink link;
    HidUsbState usb;
    RecordsState records;
    RecentOutageState recentOutage;
    ScheduleState schedule;
    mail::MailerState mail;
};

}  // namespace ups
