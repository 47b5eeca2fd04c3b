// What the subsystems below the shell (protection, the panel) ask of the
// monitor that hosts them. The shell installs its implementation; without
// one these do nothing.
#pragma once

#include <optional>

namespace ups {

class MonitorHost {
public:
    virtual ~MonitorHost() = default;
    // Pops the panel up (deferred).
    virtual void showPanel() { }
    // Puts the panel and every dialog away.
    virtual void hideMe() { }
    // The poll timer's interval; nullopt without a host window.
    virtual std::optional<int> pollPeriod() const { return std::nullopt; }
    // The orderly exit, when there is a host window to exit.
    virtual void exitMonitor() { }
    // A person's Exit (the panel's menu): while the shutdown sequence runs
    // it asks first and never cuts the sequence short.
    virtual void personExit() { exitMonitor(); }
    // The exit in two halves, for a power-off that may still fail: the first
    // logs the exit entry, removes the tray icon, closes every window and
    // stops the timers (false when an exit has already begun); then either
    // the rest of the exit, or monitoring resumes as before.
    virtual bool beginExit() { return true; }
    virtual void finishExit() { }
    virtual void resumeMonitoring() { }
    // The orderly exit has begun and monitoring has not resumed.
    virtual bool exiting() const { return false; }
};

MonitorHost& Monitor();
void SetMonitorHost(MonitorHost* host);  // nullptr restores the do-nothing one

}  // namespace ups
