// Renders both graphic views in the two states users see most, for the docs.
// Writes PNGs only when UPS_SCREENSHOT_DIR names a folder.
#include "link/status.h"
#include "panel/diagram.h"
#include "panel/gauges.h"

#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace ups;

namespace {

void UtilityNormal()
{
    UpsStatus.LinkState = 12;
    UpsStatus.ModelKey = QStringLiteral("VESPERA");
    UpsStatus.InVolt = 221;
    UpsStatus.OutVolt = 220;
    UpsStatus.LoadPct = 36;
    UpsStatus.BattCharge = 100;
    UpsStatus.Frequency = 50;
    UpsStatus.Temperature = 31;
    UpsFlags.UtilityOk = UpsFlags.InputOk = UpsFlags.OutputOn = UpsFlags.CommOk = kTrue;
    RunSeconds = 47 * 60;
}

void OnBattery()
{
    UtilityNormal();
    UpsStatus.InVolt = 0;
    UpsStatus.BattCharge = 83;
    UpsStatus.Frequency = 50.1f;
    UpsFlags.UtilityOk = UpsFlags.InputOk = kFalse;
}

}  // namespace

TEST(ViewScreenshots, BothViewsInBothStates)
{
    const QString dir = qEnvironmentVariable("UPS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set UPS_SCREENSHOT_DIR to write the pictures";
    QDir().mkpath(dir);

    const std::pair<const char*, void (*)()> states[] = {{"utility", UtilityNormal}, {"battery", OnBattery}};
    for (auto [name, set] : states) {
        ResetSharedState();
        PanelVisible = true;
        set();
        DiagramView diagram;
        GaugesView gauges;
        diagram.show();
        gauges.show();
        diagram.updateDiagram();
        diagram.updateDiagram();
        for (int k = 0; k < 7; ++k)
            diagram.animateFlows();
        gauges.refresh();
        EXPECT_TRUE(diagram.grab().save(dir + QStringLiteral("/diagram-%1.png").arg(QLatin1String(name))));
        EXPECT_TRUE(gauges.grab().save(dir + QStringLiteral("/circle-%1.png").arg(QLatin1String(name))));
    }
    ResetSharedState();
}
