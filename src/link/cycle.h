#pragma once

#include <optional>

namespace ups {

// The steps of a cycle that belong to the subsystems above the link, and the
// poll timer that paces it. The shell installs its driver; without one a
// cycle polls the link alone.
class CycleDriver {
public:
    virtual ~CycleDriver() = default;
    // Stops the poll timer for the length of the cycle; its interval, or
    // nullopt when there is no timer.
    virtual std::optional<int> stopTimer() { return std::nullopt; }
    // Starts the timer stopped above again, with the interval the cycle chose.
    virtual void startTimer(int ms) { (void)ms; }
    // The event round; true when a change should pop up the panel.
    virtual bool detectEvents() { return false; }
    virtual void showPanel() {}
    // The third cycle passed without a good reply.
    virtual void noLinkAtStart() {}
    virtual void runDueTask() {}
    virtual void updateTray() {}
    // After the steps, with the interval chosen.
    virtual void afterCycle(int interval) { (void)interval; }
};

// nullptr: the link alone.
void SetCycleDriver(CycleDriver* driver);

// One tick of the poll timer: read and decode the reply to the last send,
// run the event round, then send the next query or the queued command.
void PollCycle();

// The interval the last cycle chose (also the poll timer's, when the host
// window exists).
int PollInterval();
// The cycle's own state back to that of a fresh start.
void ResetCycle();

}  // namespace ups
