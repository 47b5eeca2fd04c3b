// Renders both graphic views in the two states users see most, for the docs.
// Writes PNGs only when UPS_SCREENSHOT_DIR names a folder.
#include "panel/gui/diagram.h"
#include "panel/gui/gauges.h"
#include "support/tempfolder.h"
#include "upsstates.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace ups;

TEST(ViewScreenshots, BothViewsInBothStates)
{
    // Without the variable, the test is skipped and nothing is written.
    const QString dir = qEnvironmentVariable("UPS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set UPS_SCREENSHOT_DIR to write the pictures";
    QDir().mkpath(dir);

    // Each setter returns objects that are held in `fresh` for the rest of that loop pass.
    const std::pair<const char*, std::unique_ptr<test::FolderObjects> (*)()> states[] = {
        {"utility", test::SetUtilityNormal}, {"battery", test::SetOnBattery}};
    for (auto [name, set] : states) {
        const auto fresh = set();
        SetPanelVisible(true);
        DiagramView diagram;
        GaugesView gauges;
        diagram.show();
        gauges.show();
        // Two refreshes, as the block pictures need two to follow a state change.
        diagram.updateDiagram(test::kShownRunSeconds);
        diagram.updateDiagram(test::kShownRunSeconds);
        // Seven ticks get the flow dashes drawn in the picture.
        for (int k = 0; k < 7; ++k)
            diagram.animateFlows();
        gauges.refresh();
        const qreal r = qApp->devicePixelRatio();
        // Adds a suffix such as "@2x" at a device pixel ratio of 2, and nothing at 1.
        const QString density = r == 1 ? QString() : QStringLiteral("@%1x").arg(r);
        EXPECT_TRUE(diagram.grab().save(dir + QStringLiteral("/diagram-%1%2.png").arg(QLatin1String(name), density)));
        EXPECT_TRUE(gauges.grab().save(dir + QStringLiteral("/circle-%1%2.png").arg(QLatin1String(name), density)));
    }
}
