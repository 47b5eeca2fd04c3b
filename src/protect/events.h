#pragma once

#include <QString>

namespace ups {

// Text waiting for the panel's state line.
extern QString StateLineText;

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
// current language, each with one detail (%1) that stays as given.
enum class Notice {
    PowerOffFailed,    // the power-off request at the end of the sequence failed
    PowerOffNotReady,  // the power-off route cannot work as things stand
};
QString NoticeText(Notice n, const QString& detail);

// Compares UpsFlags with PrevUpsFlags, logs each change and says whether the
// panel should pop up.
bool DetectEvents();
// Events' part of a fresh start.
void ResetEvents();

// The countdown message for `secondsLeft`.
QString CountdownMessage(int secondsLeft);

// Where DetectEvents writes its entry. nullptr restores the event log.
using EventLogger = bool (*)(const QString& text);
void SetEventLogger(EventLogger logger);

}  // namespace ups
