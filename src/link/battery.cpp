#include "link/battery.h"

#include <algorithm>
#include <cmath>

namespace ups {
namespace {

constexpr int kCellsPerBlock = 6;
// A 12 V block floats at about 13.6 V on utility power; with no float reading
// to go by, 13 V splits the strings of 1 to 16 blocks apart best over the
// span from empty to full.
constexpr double kFloatBlockVolts = 13.6;
constexpr double kAnyBlockVolts = 13.0;

BatteryStringSetting setting;
QString latchedKey;
int latchedCells = 0;

int blocksNear(double volts, double perBlock) { return std::max(1, static_cast<int>(std::lround(volts / perBlock))); }

}  // namespace

void SetBatteryString(const BatteryStringSetting& s) { setting = s; }
BatteryStringSetting BatteryString() { return setting; }

int StringCells(double volts, const QString& modelKey)
{
    if (setting.cells > 0)
        return setting.cells;
    // A 2 V cell is the nominal unit: 12 V is six of them.
    if (setting.nominalVolts >= kMaxCellVolts)
        return std::max(1, static_cast<int>(std::lround(setting.nominalVolts / 2.0)));
    if (latchedCells > 0 && latchedKey == modelKey)
        return latchedCells;
    return kCellsPerBlock * blocksNear(volts, kAnyBlockVolts);
}

void NoteBatteryReading(double volts, bool onUtility, const QString& modelKey)
{
    if (modelKey != latchedKey) {
        latchedKey = modelKey;
        latchedCells = 0;
    }
    if (onUtility && volts >= kMaxCellVolts)
        latchedCells = kCellsPerBlock * blocksNear(volts, kFloatBlockVolts);
}

double BatteryVoltsAs(double volts, int cells, const QString& modelKey)
{
    const int have = volts < kMaxCellVolts ? 1 : StringCells(volts, modelKey);
    if (have == cells)
        return volts;
    return volts / have * cells;
}

void ResetBatteryString()
{
    setting = {};
    latchedKey.clear();
    latchedCells = 0;
}

}  // namespace ups
