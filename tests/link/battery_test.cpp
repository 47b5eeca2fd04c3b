#include "link/battery.h"
#include "support/settingsaid.h"
#include "link/families.h"
#include "link/linkstate.h"
#include "link/status.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

struct BatteryStringTest : ::testing::Test {
    MonitoredLink link;  // nothing learned, nothing set
};

double chargeOf(const char* key, double volts, float reported = 0)
{
    UpsStatusRec s;
    ups::test::SetModelKey(QString::fromLatin1(key));
    s.BattVolt = static_cast<float>(volts);
    s.BattCharge = reported;
    return BatteryChargeShown(s);
}

}  // namespace

// Every family, each form of the same battery state: the voltage-only
// families give one charge whatever the form, the others the charge they
// report whatever the voltage.
TEST_F(BatteryStringTest, ChargeIsTheSameForEveryFormOfTheReading)
{
    struct Case {
        const char* key;
        double cellVolts;
        float reported;
        double charge;
    } cases[] = {
        {"BACKUP", 1.96, 0, (1.96 * 6 - 10.5) * 100 / 3.3},
        {"BACKUP", 2.30, 0, 100},
        {"BACKUP", 1.80, 0, 0},  // 10.8 V: at or below 11 V reads empty
        {"ON LINE", 1.96, 0, (1.96 - 1.67) * 100 / 0.58},
        {"ON LINE", 2.27, 0, 100},
        {"ON LINE", 1.60, 0, 0},
        {"VESPERA", 2.10, 64, 64},
        {"Smart-UPS", 2.10, 80, 80},
        {"BACKUP2", 1.90, 30, 30},
        {"SMART UPS", 2.20, 97, 97},
        {"NO SUCH KEY", 2.00, 55, 55},  // polled as ON LINE, shows what it reports
    };
    for (const Case& c : cases)
        for (int cells : {1, 6, 12, 24, 36}) {
            NoteBatteryReading(2.27 * cells, true, c.key);  // floating before the outage
            const double v = c.cellVolts * cells;
            EXPECT_NEAR(chargeOf(c.key, v, c.reported), c.charge, 0.05) << c.key << " " << v << " V, " << cells;
        }
}

TEST_F(BatteryStringTest, ReadingOnUtilityFixesTheStringForTheDischarge)
{
    // A 48 V string near empty (1.75 V a cell) reads like a full 36 V one;
    // the float reading before the outage tells them apart.
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 18);
    NoteBatteryReading(54.5, true, "ON LINE");
    NoteBatteryReading(42.0, false, "ON LINE");
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 24);
    EXPECT_NEAR(chargeOf("ON LINE", 42.0), (1.75 - 1.67) * 100 / 0.58, 0.05);
    // Another model starts again.
    EXPECT_EQ(StringCells(42.0, "BACKUP"), 18);
    // Per-cell readings leave the guess alone.
    NoteBatteryReading(54.5, true, "ON LINE");
    NoteBatteryReading(2.27, true, "ON LINE");
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 24);
}

TEST_F(BatteryStringTest, SettingWinsOverTheGuess)
{
    NoteBatteryReading(40.8, true, "ON LINE");
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 18);
    SetBatteryString({0, 48});
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 24);
    SetBatteryString({12, 48});  // cells win over the nominal voltage
    EXPECT_EQ(StringCells(42.0, "ON LINE"), 12);
    // A reading already in the family's own form is used as it stands.
    SetBatteryString({6, 0});
    EXPECT_EQ(BatteryVoltsAs(13.8f, 6, "BACKUP"), static_cast<double>(13.8f));
    EXPECT_EQ(BatteryVoltsAs(1.67f, 1, "ON LINE"), static_cast<double>(1.67f));
}
