#pragma once

#include "config/settingstable.h"

#include <QString>

namespace ups {

// Who asked for the sequence. After a power-off request has failed the
// monitor goes on watching; automatic starts then wait until the load is off
// the battery again, so a countdown that stays run out does not restart the
// sequence every second. A person may always start it again.
enum class ShutdownTrigger { Automatic, Person };

// The shutdown sequence. It runs on the event loop, step by step, each wait
// bounded; a second start while one runs returns at once.
void RunShutdown(ShutdownTrigger trigger = ShutdownTrigger::Automatic);
// Whether, while the UPS is read over the network, an automatic start may
// run the sequence (a machine that only watches another's UPS leaves the
// shutdown to it); the network client says so whenever it takes its
// settings. Off the network automatic starts are always allowed.
void SetNetworkShutdownAllowed(bool allowed);
// A scheduled shutdown task came due (the shell hears it from the
// scheduler): the next one-second tick starts the sequence, unless a start
// takes it first.
void ScheduleShutdown();
bool ScheduledShutdownWaiting();
// A sequence has begun and not yet ended (or ends with the program).
bool ShutdownRunning();
// The load is off the battery (the one-second timer says so every tick).
void PowerBackForShutdown();

// Argument given to shut.exe when "Shutdown Key" is not set.
inline constexpr const char* kDefaultShutdownKey = powerini::kShutdownKey.def;
// Longest wait for CLOSENT.exe to save the open files.
constexpr int kCloseAppsWaitMs = 40000;
// Machines fed by the same UPS that follow this monitor (over the network),
// as their server says whenever the count changes. The sequence tells them
// at once (News().shutdownStarting), and before the UPS is told to switch
// off it waits, within waitMs, until none of them is still up. Should the
// UPS not cut the power after all (its turn-off was never sent, or was
// cancelled), News().shutdownWithdrawn takes that back.
struct Followers {
    int stillUp = 0;
    int waitMs = 0;
};
Followers ShutdownFollowers();
void SetShutdownFollowers(Followers f);

// How long the sequence waits for the turn-off command `command` to leave:
// the poll periods it takes (more over USB, which carries two bytes a
// cycle) and a margin, within bounds.
int TurnOffWaitMs(const QString& command = QString());

// The power-off route is checked at start and after Shutdown Setting is
// saved: a route that cannot power off is said in the panel's event list,
// the tray's tip and on standard error. Empty while the route is ready or
// "Shutdown System" is off.
void CheckPowerOffRoute();
QString PowerOffWarning();

// A power-off of this outage failed (or was not tried, as it would have
// failed): what the panel's state line and the tray say in place of the
// countdown, with the seconds until the UPS cuts its output while a turn-off
// that could not be withdrawn runs. Empty otherwise.
QString PowerOffFailureText();
// A turn-off has left for the UPS and its delay has not run out.
bool TurnOffPending();

// A person (or a termination signal) asked to end the monitor while the
// sequence runs: the sequence runs its remaining steps, and should it end
// with the monitor still running (a failed power-off), the monitor exits.
void ExitAfterShutdown();

}  // namespace ups
