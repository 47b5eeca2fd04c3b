// Powering the computer off at the end of the shutdown sequence: the program
// folder's shut.exe when there is one, else systemd-logind over the system
// bus. Every call answers later, on the event loop; none of them waits.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace ups::poweroff {

enum class Action { PowerOff, Hibernate };
// The "Shutdown Action" value: "Hibernate", else power-off.
Action ActionFrom(const QString& configValue);
QString ActionName(Action a);

struct Readiness {
    bool ready = false;
    QString route;    // what would do it: "shut.exe", "logind PowerOff", ...
    QString problem;  // empty when ready: what is wrong and how to mend it
};
// Whether the route the sequence would take can power the machine off now.
// `done` runs once, on the event loop, unless `context` has gone.
void Check(Action a, QObject* context, std::function<void(const Readiness&)> done);

struct Outcome {
    bool ok = false;
    QString route;
    QString failure;  // empty when ok
};
// Asks for the power-off or hibernation. `done` runs once within about
// kRequestBoundMs: a helper still running then, or ended with code 0, or a
// logind that accepted, is success.
void Request(Action a, const QString& helperKey, QObject* context, std::function<void(const Outcome&)> done);
constexpr int kRequestBoundMs = 5000;

// Where the helper would be looked for.
QString HelperPath();

}  // namespace ups::poweroff
