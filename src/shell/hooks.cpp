#include "shell/hooks.h"

#include "config/loadconfig.h"
#include "link/cycle.h"
#include "link/status.h"
#include "mail/mailer.h"
#include "net/server.h"
#include "panel/panelmodel.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "protect/alerts.h"
#include "protect/countdown.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/news.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "shell/upsmon.h"
#include "usb/hidusb.h"

namespace ups {
namespace {

class ShellHooks final : public MonitorHost {
public:
    void showPanel() override { ShowPanel(); }
    void hideMe() override { HideMe(); }
    std::optional<int> pollPeriod() const override
    {
        if (!Host())
            return std::nullopt;
        return Host()->Timer1.interval();
    }
    void exitMonitor() override
    {
        if (Host())
            Host()->ExitMonitor();
    }
    void personExit() override { PersonExit(); }
    bool beginExit() override { return !Host() || Host()->BeginExit(); }
    void finishExit() override
    {
        if (Host())
            Host()->FinishExit();
    }
    void resumeMonitoring() override
    {
        if (Host())
            Host()->ResumeMonitoring();
    }
    bool exiting() const override { return Host() && Host()->exiting(); }
};

ShellHooks hooks;

}  // namespace

void ResetSharedState()
{
    ResetProtect();
    net::ResetNet();
    ResetPanel();
    InstallShellHooks();
}

void InstallShellHooks()
{
    SetMonitorHost(&hooks);
    // The event program and the notifications act on every event, first.
    static const QMetaObject::Connection actors =
        QObject::connect(&News(), &ProtectNews::eventHappened, [](const EventHappened& e) {
            EventProgram().eventHappened(e);
            DesktopAlerts().eventHappened(e);
        });
}

}  // namespace ups
