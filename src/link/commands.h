// Every command string the monitor sends to a UPS, by action and model key.
// "#" stands for a carriage return between two commands.
#pragma once

#include <QString>

namespace ups {

enum class UpsAction {
    SelfTest,           // Diagnostics: self test
    Calibration,        // Diagnostics: run-time calibration (or cancel)
    SimulatePowerFail,  // Diagnostics: simulate power failure
    Beeper,             // Diagnostics: beeper on/off
    TurnOff,            // shutdown sequence: UPS output off after the delay
    TaskC,              // scheduled self-test until battery low
    TaskD,              // scheduled self-test for 10 seconds
    TaskE,              // scheduled self-test for a number of minutes
};

// The command for `action` on `modelKey`; empty when the model has none.
// `selfTestRunning` is the SelfTest flag; `arg` is the "TurnOff Delay" text
// for TurnOff and the task's minutes character for TaskE.
QString CommandFor(UpsAction action, const QString& modelKey, bool selfTestRunning = false,
                   const QString& arg = QString());

// Diagnostics menu handlers: overwrite PendingCommand, or leave it alone when
// the model has no such command.
void MenuSelfTest();
void MenuRuntimeCalibration();
void MenuSimulatePowerFail();
void MenuTestAlarm();

}  // namespace ups
