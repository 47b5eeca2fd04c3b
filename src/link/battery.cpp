#include "link/battery.h"

#include "link/linkstate.h"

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

BatteryLatch& latch() { return MonitoredLink::get().battery; }

int blocksNear(double volts, double perBlock) { return std::max(1, static_cast<int>(std::lround(volts / perBlock))); }

}  // namespace

void SetBatteryString(const BatteryStringSetting& s) { latch().setting = s; }
BatteryStringSetting BatteryString() { return latch().setting; }

int StringCells(double volts, const QString& modelKey)
{
    BatteryLatch& l = latch();
    if (l.setting.cells > 0)
        return l.setting.cells;
    // A 2 V cell is the nominal unit: 12 V is six of them.
    if (l.setting.nominalVolts >= kMaxCellVolts)
        return std::max(1, static_cast<int>(std::lround(l.setting.nominalVolts / 2.0)));
    if (l.cells > 0 && l.key == modelKey)
        return l.cells;
    return kCellsPerBlock * blocksNear(volts, kAnyBlockVolts);
}

void NoteBatteryReading(double volts, bool onUtility, const QString& modelKey)
{
    BatteryLatch& l = latch();
    if (modelKey != l.key) {
        l.key = modelKey;
        l.cells = 0;
    }
    if (onUtility && volts >= kMaxCellVolts)
        l.cells = kCellsPerBlock * blocksNear(volts, kFloatBlockVolts);
}

double BatteryVoltsAs(double volts, int cells, const QString& modelKey)
{
    const int have = volts < kMaxCellVolts ? 1 : StringCells(volts, modelKey);
    if (have == cells)
        return volts;
    return volts / have * cells;
}

}  // namespace ups
