// Protection's state for one run: what the countdown, the event detector,
// the run-time estimate, the shutdown sequence and the actors on events keep
// between calls. The shell makes one for the program's run, a test one for
// each case; protection's functions act on the newest alive.
#pragma once

#include "link/heldsnapshot.h"
#include "link/status.h"
#include "platform/current.h"
#include "protect/countdown.h"
#include "protect/events.h"
#include "protect/runtime.h"
#include "protect/shutdown.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ups {

class MonitorHost;

class ProtectState : public Current<ProtectState> {
public:
    // Cheap: no Qt object is made until it is needed.
    ProtectState();
    ~ProtectState();
    ProtectState(const ProtectState&) = delete;
    ProtectState& operator=(const ProtectState&) = delete;

    // The last snapshot the monitored UPS published, as protection was
    // handed it (HearUpsFrom).
    HeldSnapshot ups;

    MonitorHost* host = nullptr;  // nullptr: the do-nothing one

    struct CountdownPart {
        CountdownCountersRec counters;
        int32_t runSeconds = 0;
        qint64 lastTickMs = -1;
    } countdown;

    struct EventsPart {
        QString stateLine;
        // Changes seen while the start was still settling: written, with
        // their own times, once it has.
        struct Early {
            QDateTime at;
            int code = 0;
        };
        std::vector<Early> early;
        // The link has come up once since start; that first coming up is no
        // event.
        bool linkCameUp = false;
        UpsFlagsRec lastRound;  // the flags as the last round took them
    } events;

    // Mail requests nobody took yet (no monitor runs).
    QList<int> mailRequests;

    struct RuntimePart {
        RuntimeEstimator estimator;
        bool settingsWanted = true;
        bool fileRead = false;
    } runtime;

    struct ShutdownPart {
        // Where the sequence is. Each wait is a timer or a watch owned by
        // `run`, so the event loop keeps going.
        enum class Step { Idle, Starting, SavingFiles, Followers, CheckingRoute, TurnOff, PoweringOff, Withdrawing };
        Step step = Step::Idle;
        std::unique_ptr<QObject> run;
        // A power-off request failed while on battery: automatic starts
        // wait until the load is off the battery again.
        bool failedThisOutage = false;
        QString failureText;  // what was logged for it
        QString powerOffWarning;
        bool exitWanted = false;
        // The last turn-off that left for the UPS, until its delay has run
        // out or it was cancelled.
        struct SentTurnOff {
            qint64 drainedAtMs = -1;
            int delaySeconds = 0;
        };
        std::optional<SentTurnOff> sentTurnOff;
        bool networkAllows = true;
        bool scheduledDue = false;
        Followers followers;
    } shutdown;

    // What acts on every event told, in this order.
    std::unique_ptr<EventListener> program;
    std::unique_ptr<EventListener> alerts;

private:
    QMetaObject::Connection actors_;
};

// Made by their own files.
std::unique_ptr<EventListener> MakeEventProgram();
std::unique_ptr<EventListener> MakeDesktopAlerts();

}  // namespace ups
