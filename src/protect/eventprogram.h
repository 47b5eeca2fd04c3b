// The user's program run on every event ([Hooks] Program): started
// directly, never through a shell, one run at a time in event order, each
// bounded by [Hooks] Timeout. The event is in its environment and, as one
// JSON object, on its standard input. Nothing here waits: detection, the
// log, the countdown and the sequence go on while it runs.
#pragma once

#include "protect/events.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

class QObject;

namespace ups {

constexpr int kDefaultHookTimeoutSeconds = 30;
constexpr int kMaxHookTimeoutSeconds = 3600;
// Events waiting while one runs; beyond it the oldest waiting is dropped.
constexpr int kMaxHookQueue = 32;

// The program configured, absolute (a relative one is below the program
// folder); empty when none is set.
QString HookProgram();
int HookTimeoutMs();

// What the program is given for `e`: variable name -> value, in the order
// they are listed in the README (the readings only where the model reports
// them and the link is up).
struct HookVariable {
    QString name;
    QString value;
    bool number = false;
};
std::vector<HookVariable> HookVariables(const EventHappened& e);
QJsonObject HookJson(const std::vector<HookVariable>& vars);

struct HookOutcome {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;  // ended by a signal (also after the time-out)
    int exitCode = -1;
    qint64 ms = 0;
    QString firstErrorLine;  // of its standard error
    QString error;           // why it did not start
    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
    // One line for standard error and --test-hook.
    QString describe(const QString& program, const QString& keyword) const;
};

// Runs `program` once for `e`; `done` comes from the event loop (not once
// `context` has gone). The run is killed, with whatever it started, when the
// time is up.
void RunHookOnce(const QString& program, int timeoutMs, const EventHappened& e, QObject* context,
                 std::function<void(const HookOutcome&)> done);

// The listener that runs the configured program on every event told.
EventListener& EventProgram();
// Runs waiting plus the one running.
int HookRunsPending();

// The whole of the exit, SHUTDOWN and EXIT included, within this.
constexpr int kHookExitBoundMs = 10000;
// At exit, once the exit entry is logged: a program still running for an
// earlier event is ended, the waiting SHUTDOWN and EXIT run within `boundMs`
// and nothing else does. What fails now is said on standard error only:
// the log has its exit entry.
void FinishEventProgramAtExit(int boundMs = kHookExitBoundMs);

}  // namespace ups
