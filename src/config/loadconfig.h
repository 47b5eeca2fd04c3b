#pragma once

#include "config/settingstable.h"

#include <QString>
#include <optional>

namespace ups {

QString PowerIniPath();

// A value of Power.INI read as a number; text that is not a number is 0.
double IniNumber(const QString& value);
// A switch key is on only when its value reads as the number 1.
bool IniSwitchOn(const QString& value);
// Minutes (as text) to whole seconds, single precision, halves to even;
// nullopt when the text is not a number or is negative. A number too large
// for the seconds gives the largest count that fits.
std::optional<int32_t> MinutesToSeconds(const QString& minutes);

// Applies the language of Power.INI alone (LoadConfig does, among the rest).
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

// Applies the settings, then (re)opens the serial port when `reopenPort`
// or when the port or the model is not the one the link had.
void UseSettings(const Settings& s, bool reopenPort);

// Reads Power.INI and uses what it says, reopening the serial port.
void LoadConfig();

}  // namespace ups
