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
// Why LoadConfig would not use a delay key's value ("Low Battery", "AC Fail",
// "Warning Message", "Record UPS Data" with its word) as written: the
// dialogs refuse what the monitor would replace.
enum class DelayFault { None, NotNumber, Zero, TooLarge };
DelayFault CheckDelay(const QString& key, const QString& value);
// The minutes the monitor uses for a delay key that is not set ("Low
// Battery", "Warning Message", "AC Fail", "Record UPS Data" without its
// word, "TurnOff Delay"), as text.
QString DelayFallback(const QString& key);
// The longest delay a count of seconds holds.
inline constexpr int32_t kMaxDelayMinutes = 2147483647 / 60;

// "USB" or "COM1" to "COM4" (any case): the ports LoadConfig knows.
bool KnownPortName(const QString& port);

// Reads [Config] into the Settings and the globals, then (re)opens the serial
// port. A delay or port that cannot be used is said on standard error, with
// what is used instead.
void LoadConfig();

// The settings back to those of a fresh start.
void ResetConfig();

}  // namespace ups
