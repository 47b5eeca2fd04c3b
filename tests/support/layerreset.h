// Each folder's fresh state, for the test programs to compose in their
// MakeFolderObjects (a header, so the support library links none of them).
// A folder whose state is an object of its own adds it as a member of
// LayerObjects; the rest are still reset by ResetLayers.
#pragma once

#include "platform/serialport.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#ifdef UPS_RESET_LINK
#include "link/linkstate.h"
#include "usb/hidusb.h"
#endif
#ifdef UPS_RESET_RECORDS
#include "records/outages.h"
#include "records/records.h"
#endif
#ifdef UPS_RESET_CONFIG
#include "config/settingsstate.h"
#endif
#ifdef UPS_RESET_SCHEDULE
#include "schedule/scheduler.h"
#endif
#ifdef UPS_RESET_PROTECT
#include "protect/countdown.h"
#include "protect/state.h"
#endif
#ifdef UPS_RESET_MAIL
#include "mail/mailer.h"
#endif
#ifdef UPS_RESET_NET
#include "net/netstate.h"
#endif
#ifdef UPS_RESET_PANEL
#include "panel/panelmodel.h"
#endif

namespace ups::test {

inline void ResetLayers()
{
#ifdef UPS_RESET_PROTECT
    HearUpsFrom(Ups());  // the link's fresh state, above
#endif
}

// What a test of these folders runs with, made for each test.
struct LayerObjects : FolderObjects {
    trouble::Troubles troubles;
#ifdef UPS_RESET_LINK
    MonitoredLink link;
    HidUsbState usb;
#endif
#ifdef UPS_RESET_RECORDS
    RecordsState records;
    RecentOutageState recentOutage;
#endif
#ifdef UPS_RESET_CONFIG
    SettingsState settings;
#endif
#ifdef UPS_RESET_SCHEDULE
    ScheduleState schedule;
#endif
#ifdef UPS_RESET_MAIL
    mail::MailerState mail;
#endif
#ifdef UPS_RESET_PROTECT
    ProtectState protect;
#endif
#ifdef UPS_RESET_NET
    net::NetState net;
#endif
#ifdef UPS_RESET_PANEL
    PanelState panel;
#endif
    LayerObjects()
    {
        ResetLayers();
        // The readers follow the UPS the link polls now, as the shell wires them.
#ifdef UPS_RESET_NET
        net::ServeUps(Ups());
#endif
#ifdef UPS_RESET_PANEL
        PanelFollows(Ups());
#endif
    }
};

}  // namespace ups::test
