// The panel's pictures follow the pixel density of the screen the panel is
// on. Runs on two offscreen screens, one of twice the density of the other
// (see screens-hidpi.json).
#include "link/status.h"
#include "panel/gaugemath.h"
#include "panel/gui/diagram.h"
#include "panel/gui/gauges.h"
#include "panel/gui/pictures.h"
#include "panel/gui/upsdata.h"
#include "protect/monitorhost.h"
#include "shell/gui/widgetui.h"
#include "shell/hooks.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"
#include "../../panel/upsstates.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ups;

TEST(PanelHighDensity, PicturesHaveThePixelsOfTheirScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
        GTEST_SKIP() << "needs two screens of different density: CTest runs it with screens-hidpi.json";

    test::TempProgramFolder pf;
    const auto fresh = test::SetUtilityNormal();
    WidgetUi ui;
    SetUi(&ui);
    UpsData* panel = ui.panel();
    panel->Timer1.stop();
    ShowMe();
    auto* diagram = panel->findChild<DiagramView*>(QStringLiteral("Picture6"));
    auto* gauges = panel->findChild<GaugesView*>(QStringLiteral("PicCircle"));
    ASSERT_TRUE(diagram && gauges);

    // Dense, then normal, then dense again: each move draws them anew.
    for (QScreen* screen : {screens[0], screens[1], screens[0]}) {
        panel->setScreen(screen);
        panel->move(screen->availableGeometry().topLeft());
        const qreal r = screen->devicePixelRatio();
        ASSERT_EQ(panel->devicePixelRatioF(), r);

        panel->selectView(UpsData::View::PowerMonitor);
        panel->UpdateData();
        panel->UpdateData();
        for (int k = 0; k < 3; ++k)
            panel->tick();
        const QImage shot = panel->grab().toImage();
        EXPECT_EQ(shot.size(), panel->size() * r);
        EXPECT_EQ(diagram->drawing().devicePixelRatio(), r);
        EXPECT_EQ(diagram->drawing().size(), diagram->size() * r);
        for (int b = 1; b <= 4; ++b) {
            const QPixmap pic = diagram->blockPicture(b);
            EXPECT_EQ(pic.devicePixelRatio(), r) << b;
            // Drawn for its box: neither stretched nor shrunk on screen.
            EXPECT_EQ(pic.deviceIndependentSize().toSize(),
                      diagram->findChild<QWidget*>(QStringLiteral("Image%1").arg(b))->contentsRect().size())
                << b;
        }
        EXPECT_EQ(diagram->batteryPicture().size(), QSize(pictures::kBatteryWidth, pictures::kBatteryHeight) * r);

        panel->selectView(UpsData::View::Circle);
        panel->UpdateData();
        panel->grab();
        for (int i = 0; i < gauge::kGaugeCount; ++i)
            EXPECT_EQ(gauges->dialImage(i).size(), QSize(127, 127) * r) << i;
        // The needle is where the record says, drawn again on the new canvas:
        // 221 V puts dial 0's needle straight up, white on the black face.
        const gauge::GaugeRecord& g = gauges->gauge(0);
        const QPointF mid = QPointF(950 + g.TipX, 950 + g.TipY) / 2 / 15 * r;
        EXPECT_EQ(gauges->dialImage(0).pixel(mid.toPoint()) & 0xffffff, 0xffffffu);

        const QPixmap tray = WidgetUi::trayPicture(1).pixmap(QSize(16, 16), r);
        EXPECT_EQ(tray.size(), QSize(16, 16) * r);
    }

    ui.unloadPanel();
    SetUi(nullptr);
}
