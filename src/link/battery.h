// The battery voltage a UPS reports, per cell or for the whole string, and
// the size of the string it stands for.
#pragma once

#include <QString>

namespace ups {

// What the user said of the battery (Power.INI [Battery]); 0 for not said.
struct BatteryStringSetting {
    int cells = 0;
    double nominalVolts = 0;
    bool operator==(const BatteryStringSetting&) const = default;
};
void SetBatteryString(const BatteryStringSetting& s);
BatteryStringSetting BatteryString();

// A reading below this is a cell's voltage; at or above it, the string's.
constexpr double kMaxCellVolts = 3.0;

// Cells in series behind a whole-string reading: the setting, else the
// guess taken on utility power (a charged string floats near 2.27 V a cell)
// for this model key, else a guess from the reading alone.
int StringCells(double volts, const QString& modelKey);

// Remembers the string size a reading on utility power suggests, until the
// model key changes. Decoders of voltage-only families call it.
void NoteBatteryReading(double volts, bool onUtility, const QString& modelKey);

// The reading in the form `cells` cells stand for (1: per cell, 6: a 12 V
// block, ...); a reading already in that form comes back unchanged.
double BatteryVoltsAs(double volts, int cells, const QString& modelKey);

}  // namespace ups
