/*
 * Connects protection to the shell. ShellHooks answers MonitorHost by calling the shell's free
 * functions, or the Host() window when one exists. Without a host, its calls do nothing:
 * pollPeriod is empty, beginExit reports true and exiting reports false. InstallShellHooks
 * registers the single instance. It then gives the Ups() snapshot source to the network server,
 * the panel and protection.
 */
#include "shell/hooks.h"

#include "config/loadconfig.h"
#include "link/cycle.h"
#include "link/status.h"
#include "mail/mailer.h"
#include "net/netstate.h"
#include "panel/panelmodel.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "protect/countdown.h"
#include "protect/monitorhost.h"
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
    // The period is the host's Timer1 interval; it is empty until a host window exists.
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
    // With no host there is nothing to stop, so the exit may go ahead.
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

// Static storage keeps the pointer handed to SetMonitorHost valid for the rest of the program.
ShellHooks hooks;

}  // namespace

void InstallShellHooks()
{
    SetMonitorHost(&hooks);
    // The server, the fleet and the panel keep the last snapshot they were
    // given (clients ask between polls); protection hears each one.
    net::ServeUps(Ups());
    PanelFollows(Ups());
    HearUpsFrom(Ups());
}

}  // namespace ups
