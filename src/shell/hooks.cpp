#include "shell/hooks.h"

#include "config/loadconfig.h"
#include "link/cycle.h"
#include "link/status.h"
#include "mail/mailer.h"
#include "net/fleet.h"
#include "net/server.h"
#include "panel/panelmodel.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "protect/alerts.h"
#include "protect/countdown.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "shell/debugaid.h"
#include "shell/upsmon.h"
#include "usb/hidusb.h"

namespace ups {
namespace {

class ShellHooks final : public CycleDriver, public MonitorHost {
public:
    std::optional<int> stopTimer() override
    {
        stopped_ = Host();
        if (!stopped_)
            return std::nullopt;
        stopped_->Timer1.stop();
        return stopped_->Timer1.interval();
    }
    void startTimer(int ms) override
    {
        // The host may have gone during the cycle (a task can exit the monitor).
        if (stopped_ && Host() == stopped_ && !Exiting)
            stopped_->Timer1.start(ms);
        stopped_ = nullptr;
    }
    bool detectEvents() override { return DetectEvents(); }
    void showPanel() override { ShowPanel(); }
    void noLinkAtStart() override { LogCatalogueEvent(event::CommFailure); }
    void runDueTask() override
    {
        if (TaskDue() || NewScheduleDay())
            RunDueTask();
    }
    void updateTray() override { TrayIcon(StateIcon(), TrayAction::Change); }
    void afterCycle(int interval) override
    {
        net::FleetUpdate();
        RunTestCommand();
        DumpLinkState(interval);
    }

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

private:
    UpsMon* stopped_ = nullptr;
};

ShellHooks hooks;

Readings statusReadings()
{
    const UpsStatusRec& s = UpsStatus;
    return {s.InVolt, s.OutVolt, s.Frequency, s.LoadPct, s.BattVolt, s.Temperature};
}

}  // namespace

void ResetSharedState()
{
    ResetLinkState();
    ResetCycle();
    UnloadHidUsb();
    WantedSerialPort = 0;
    trouble::Reset();
    ResetRecords();
    ResetConfig();
    ResetSchedule();
    ResetProtect();
    net::ResetNet();
    ResetPanel();
    mail::ResetMailer();
    ShowRequest.clear();
    TrayIconIndex = 0;
    InstallShellHooks();
}

void InstallShellHooks()
{
    SetCycleDriver(&hooks);
    SetMonitorHost(&hooks);
    SetReadingsSource(statusReadings);
    AddEventListener(&EventProgram());
    AddEventListener(&DesktopAlerts());
}

}  // namespace ups
