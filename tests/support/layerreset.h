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
#include "protect/alerts.h"
#include "protect/countdown.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/news.h"
#endif
#ifdef UPS_RESET_MAIL
#include "mail/mailer.h"
#endif
#ifdef UPS_RESET_NET
#include "net/server.h"
#endif
#ifdef UPS_RESET_PANEL
#include "panel/panelmodel.h"
#endif

namespace ups::test {

inline void ResetLayers()
{
#ifdef UPS_RESET_PROTECT
    ResetProtect();
    SetMonitorHost(nullptr);
    static const QMetaObject::Connection actors =
        QObject::connect(&News(), &ProtectNews::eventHappened, [](const EventHappened& e) {
            EventProgram().eventHappened(e);
            DesktopAlerts().eventHappened(e);
        });
#endif
#ifdef UPS_RESET_NET
    net::ResetNet();
#endif
#ifdef UPS_RESET_PANEL
    ResetPanel();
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
    LayerObjects() { ResetLayers(); }
};

}  // namespace ups::test
