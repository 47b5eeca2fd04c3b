// What the settings dialogs read and write, and the rules that keep their
// boxes to values the monitor can use, without any window.
#pragma once

#include <QString>

namespace ups {

// Optional sign, digits, an optional decimal fraction, blanks around.
bool ReadsAsNumber(const QString& text);

// The record interval box: a number of minutes followed by " Minutes", or
// "1 Minutes". The word may be in either case ("8 minutes" is one of the
// box's own items); an interval the monitor would not use (zero, negative)
// is "1 Minutes" like any other text.
// A bare number is taken as that many minutes.
QString IntervalBoxRule(const QString& text);
// What the box shows for a stored value: the value itself where the monitor
// reads it as an interval (so OK keeps it), else the rule's text.
QString ShownInterval(const QString& stored);

// A delay box: a number of minutes, never negative; anything else becomes
// `replacement` ("1" or "3").
QString DelayBoxRule(const QString& text, const QString& replacement);
// The Runtime Left box: empty (off), or a whole number of minutes from 1 to
// 1440; anything else becomes empty.
QString RuntimeLeftBoxRule(const QString& text);

struct GeneralSettings {
    QString model = QStringLiteral("0");
    QString port = QStringLiteral("0");
    QString interval = QStringLiteral("0");  // as stored
    QString language = QStringLiteral("0");
    bool popupWarnings = false;
    bool desktopNotifications = true;
    bool operator==(const GeneralSettings&) const = default;
};
struct ShutdownParameters {
    QString lowBattery = QStringLiteral("0");
    QString turnOffDelay = QStringLiteral("0");
    QString warning = QStringLiteral("0");
    QString acFail = QStringLiteral("0");
    // Minutes of estimated battery runtime that start the low-battery
    // countdown; empty for off. Written only once it has been set, so a file
    // without it stays as it is.
    QString runtimeLeft;
    bool runtimeLeftStored = false;
    bool operator==(const ShutdownParameters&) const = default;
};
struct ShutdownSwitches {
    bool commandFile = false;
    QString filePath;
    bool autoSave = false;
    bool shutdownSystem = false;
    QString shutdownAction = QStringLiteral("PowerOff");  // or "Hibernate"
    bool turnOffUps = false;
    bool displayClosedFiles = false;
    bool operator==(const ShutdownSwitches&) const = default;
};

// The stored values (missing keys as the dialogs show them), read whole.
GeneralSettings ReadGeneralSettings();
ShutdownParameters ReadShutdownParameters();
ShutdownSwitches ReadShutdownSwitches();

// Writes every key of the dialog in one replacement of Power.INI, in the
// dialog's order; false (and nothing written) when the file cannot be written.
bool SaveGeneralSettings(const GeneralSettings& s);
bool SaveShutdownParameters(const ShutdownParameters& s);
bool SaveShutdownSwitches(const ShutdownSwitches& s);

}  // namespace ups
