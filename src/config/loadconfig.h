#pragma once

#include <QString>

namespace ups {

QString PowerIniPath();

// A value of Power.INI read as a number; text that is not a number is 0.
double IniNumber(const QString& value);
// A switch key is on only when its value reads as the number 1.
bool IniSwitchOn(const QString& value);
// Reads a [Config] key of Power.INI through the shared buffer rule.
QString ReadConfig(const QString& key, const QString& def = QStringLiteral("0"));

// Minutes (as text) to whole seconds, single precision, halves to even.
int32_t MinutesToSeconds(const QString& minutes);

// Reads [Config] into UpsStatus and the globals, then (re)opens the serial port.
void LoadConfig();

}  // namespace ups
