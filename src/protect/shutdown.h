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
// How long the sequence waits for the polling cycle to send the turn-off
// command: five poll periods at the poll timer's interval, within bounds.
int TurnOffWaitMs();

}  // namespace ups
