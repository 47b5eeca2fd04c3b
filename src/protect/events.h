#pragma once

#include "link/status.h"

#include <QDateTime>
#include <QString>

namespace ups {

// The message waiting for the panel's state line: protection says it (the
// countdown, an event), the panel takes it (StateLine).
void SayOnStateLine(const QString& text);
const QString& StateLineText();
void ClearStateLineText();

namespace event {
// Event codes: the position of each text in the catalogue.
enum Code : int {
    MonitorRunning = 0,
    UtilityNormal,
    UtilityFailure,
    LowBattery,
    LowBatteryResolved,
    ShutdownStarting,
    ShutdownResolved,
    Boost,
    BoostResolved,
    Trim,
    TrimResolved,
    CommNormal,
    CommFailure,
    SelfTest,
    SelfTestResolved,
    UpsFailure,
    UpsNormal,
    Calibrating,
    ShutdownAfter,
    SecondsLeft,
    MonitorExit,
    CancelCalibration,
    StartCalibration,
    OutputOff,
    Blank,
};
}  // namespace event

// Text of an event code 0..24 in the current language; empty otherwise.
QString EventText(int code);
// The same in a given language, whatever the current one.
QString EventTextIn(int code, bool chinese);

// Texts beyond the event catalogue that the monitor logs and shows in the
// current language, most with one detail (%1) that stays as given.
enum class Notice {
    PowerOffFailed,      // the power-off request at the end of the sequence failed
    PowerOffNotReady,    // the power-off route cannot work as things stand
    ShutdownBegins,      // the shutdown sequence starts (told, not logged)
    EventProgramFailed,  // the event program failed (logged, never told)
    EventProgramTest,    // upsmonitor --test-hook
    MailFailed,          // a mail did not go (%1 why), once per kind until mail works
    MailGivenUp,         // a mail is given up after %1 tries
    MailWorks,           // a mail went after a failure was said
    TurnOffWithheld,     // the power-off would fail: the UPS turn-off is not sent
    TurnOffNotSent,      // the UPS turn-off could not be sent (%1 why)
    TurnOffCancelled,    // a failed power-off withdrew the UPS turn-off
    OutputCutIn,         // no way to withdraw it: the UPS cuts its output in %1 seconds
    MonitoringResumed,   // after a failed power-off, below the exit entry
};
QString NoticeText(Notice n, const QString& detail);
// The text as stored, "%1" and all, in a given language.
QString NoticeTextIn(Notice n, bool chinese);

// An event as those who act on it (the event program, notifications) hear
// of it: its keyword (empty for rows that are never told), upsmon's name for
// it where there is one, the text in the current language and its moment.
struct EventHappened {
    QString keyword;
    QString notifyType;
    QString text;
    QDateTime at;
};
EventHappened EventOf(int code, const QDateTime& at);
EventHappened NoticeEvent(Notice n, const QString& detail, const QDateTime& at);

// What acts on events (the event program, notifications); the shell feeds
// it News().eventHappened. It must return at once.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void eventHappened(const EventHappened& e) = 0;
};
// Says the event as News().eventHappened (nothing for one without a keyword).
void TellEventListeners(const EventHappened& e);

// Logs the event of `code` (its text in the current language) and tells the
// listeners; false as LogEvent.
bool LogCatalogueEvent(int code);
// The same for a notice.
bool LogNotice(Notice n, const QString& detail);

// Compares the flags of the last snapshot heard (battery low as
// protection combines it) with those of the last round, logs each change and
// says whether the panel should pop up.
bool DetectEvents();
// The flags the last round took (all clear at a fresh start).
const UpsFlagsRec& FlagsAtLastRound();
void SetFlagsAtLastRound(const UpsFlagsRec& f);

// The countdown message for `secondsLeft`.
QString CountdownMessage(int secondsLeft);

}  // namespace ups
