#pragma once

#include <QString>

namespace ups {

// The shutdown sequence; a second start while one runs returns at once.
void RunShutdown();
// A sequence has begun and not yet returned.
bool ShutdownRunning();

// Argument given to shut.exe when "Shutdown Key" is not set.
inline constexpr const char* kDefaultShutdownKey = "3F8A1C6D92E04B7D5A";
// Longest wait for CLOSENT.exe to save the open files.
constexpr int kCloseAppsWaitMs = 40000;
// Machines fed by the same UPS that follow this monitor (over the network).
// The sequence tells them at once, and before the UPS is told to switch off
// it waits, within waitMs(), until none of them is still up.
class Followers {
public:
    virtual ~Followers() = default;
    virtual void shutdownStarting() {}
    virtual int stillUp() const { return 0; }
    virtual int waitMs() const { return 0; }
};
// The installed followers; without any, a do-nothing one.
Followers& ShutdownFollowers();
void SetShutdownFollowers(Followers* f);  // nullptr restores the do-nothing one

// How long the sequence waits for the polling cycle to send the turn-off
// command: five poll periods at the poll timer's interval, within bounds.
int TurnOffWaitMs();

}  // namespace ups
