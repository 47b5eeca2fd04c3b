// Each folder's state as the program makes it at start, for the test
// programs to compose in their MakeFolderObjects: a test program defines
// UPS_OBJECTS_<FOLDER> for the folders it links (a header, so the support
// library links none of them).
#pragma once

#include "platform/trouble.h"
#include "support/tempfolder.h"

#ifdef UPS_OBJECTS_LINK
#include "link/linkstate.h"
#include "usb/hidusb.h"
#endif
#ifdef UPS_OBJECTS_RECORDS
#include "records/outages.h"
#include "records/records.h"
#endif
#ifdef UPS_OBJECTS_CONFIG
#include "config/settingsstate.h"
#endif
#ifdef UPS_OBJECTS_SCHEDULE
#include "schedule/scheduler.h"
#endif
#ifdef UPS_OBJECTS_PROTECT
#include "protect/countdown.h"
#include "protect/state.h"
#endif
#ifdef UPS_OBJECTS_MAIL
#include "mail/mailer.h"
#endif
#ifdef UPS_OBJECTS_NET
#include "net/netstate.h"
#endif
#ifdef UPS_OBJECTS_PANEL
#include "panel/panelmodel.h"
#endif

namespace ups::test {

// What a test of these folders runs with, made for each test.
struct LayerObjects : FolderObjects {
    trouble::Troubles troubles;
#ifdef UPS_OBJECTS_LINK
    MonitoredLink link;
    HidUsbState usb;
#endif
#ifdef UPS_OBJECTS_RECORDS
    RecordsState records;
    RecentOutageState recentOutage;
#endif
#ifdef UPS_OBJECTS_CONFIG
    SettingsState settings;
#endif
#ifdef UPS_OBJECTS_SCHEDULE
    ScheduleState schedule;
#endif
#ifdef UPS_OBJECTS_MAIL
    mail::MailerState mail;
#endif
#ifdef UPS_OBJECTS_PROTECT
    ProtectState protect;
#endif
#ifdef UPS_OBJECTS_NET
    net::NetState net;
#endif
#ifdef UPS_OBJECTS_PANEL
    PanelState panel;
#endif
    // The readers follow the UPS the link polls now, as the shell wires them.
    LayerObjects()
    {
#ifdef UPS_OBJECTS_NET
        net::ServeUps(Ups());
#endif
#ifdef UPS_OBJECTS_PANEL
        PanelFollows(Ups());
#endif
#ifdef UPS_OBJECTS_PROTECT
        HearUpsFrom(Ups());
#endif
    }
};

}  // namespace ups::test
