#pragma once

#include <QString>
#include <optional>

namespace ups {

// Settings read from Power.INI that the other modules consult.
extern QString LanguageCode;  // "C" or "E"
extern bool PopupWarnings;

QString PowerIniPath();

// A value of Power.INI read as a number; text that is not a number is 0.
double IniNumber(const QString& value);
// A switch key is on only when its value reads as the number 1.
bool IniSwitchOn(const QString& value);
// Reads a [Config] key of Power.INI through the shared buffer rule.
QString ReadConfig(const QString& key, const QString& def = QStringLiteral("0"));

// A [Config] value read whole (a path, a command line); nullopt when it is
// too long to be used, which is said on standard error.
std::optional<QString> ReadConfigWhole(const QString& key, const QString& def = QString());

// Minutes (as text) to whole seconds, single precision, halves to even;
// nullopt when the text is not a number or is negative. A number too large
// for the seconds gives the largest count that fits.
std::optional<int32_t> MinutesToSeconds(const QString& minutes);

// [Config] Desktop Notifications: on unless set otherwise.
bool DesktopNotificationsOn();

// Sets LanguageCode from [Config] (LoadConfig does, among the rest).
void LoadLanguage();

// Reads [Config] into UpsStatus and the globals, then (re)opens the serial
// port. A delay or port that cannot be used is said on standard error, with
// what is used instead.
void LoadConfig();

// The settings back to those of a fresh start.
void ResetConfig();

}  // namespace ups
