// The Circle view: needles follow the readings, drawn by XOR, only while shown.
#include "link/status.h"
#include "support/settingsaid.h"
#include "panel/gaugemath.h"
#include "panel/gui/gauges.h"
#include "support/tempfolder.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <cmath>

using namespace ups;

namespace {

// Each test starts from readings published under model key VESPERA, and `fresh` keeps
// MakeFolderObjects' objects alive for as long as the fixture lives.
class GaugesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ups().status.InVolt = 220;
        Ups().status.OutVolt = 220;
        Ups().status.LoadPct = 0;
        Ups().status.BattCharge = 100;
        Ups().status.Frequency = 49.9f;
        Ups().status.Temperature = 30;
        Ups().publish();
        ups::test::SetModelKey(QStringLiteral("VESPERA"));
    }

    // A needle moves only while the panel is visible and the view is shown, so tests that expect
    // movement set both.
    void shown(GaugesView& v)
    {
        SetPanelVisible(true);
        v.show();
    }

    // Pixel of a dial at a point given in twips.
    static QRgb At(const GaugesView& v, int dial, double xTw, double yTw)
    {
        // Twips are divided by 15 to reach the image pixel, and the mask drops the alpha byte so
        // the result compares against plain 0xRRGGBB.
        return v.dialImage(dial).pixel(int(xTw / 15), int(yTw / 15)) & 0xffffff;
    }

    const std::unique_ptr<test::FolderObjects> fresh = test::MakeFolderObjects();
};

}  // namespace

TEST_F(GaugesViewTest, LoadsWithEveryNeedleAtZero)
{
    GaugesView v;
    for (int i = 0; i < gauge::kGaugeCount; ++i) {
        EXPECT_EQ(v.gauge(i).LastAngle, 0);
        // 523, 1459 is NeedleTip(950, 0), so every needle starts drawn once at the low end of its
        // scale.
        EXPECT_EQ(v.gauge(i).TipX, 523);
        EXPECT_EQ(v.gauge(i).TipY, 1459);
        EXPECT_EQ(v.needleDraws(i), 1);
    }
    EXPECT_EQ(v.gauge(4).ScaleMin, 35);
    EXPECT_EQ(v.gauge(4).ScaleMax, 65);
}

TEST_F(GaugesViewTest, RefreshMovesNeedlesOnceForEqualReadings)
{
    GaugesView v;
    shown(v);
    v.refresh();
    // These match NeedleAngle of the SetUp readings in dial order: 220 at 140, load 0 at 0, charge
    // 100 at 280, and 49.9 read as 50 at 140.
    const int expected[] = {140, 140, 0, 280, 140, 70};
    for (int i = 0; i < gauge::kGaugeCount; ++i)
        EXPECT_EQ(v.gauge(i).LastAngle, expected[i]) << "dial " << i;
    EXPECT_EQ(v.gauge(0).TipX, 950);
    EXPECT_EQ(v.gauge(0).TipY, 285);
    EXPECT_EQ(v.needleDraws(0), 2);
    EXPECT_EQ(v.needleDraws(2), 1);  // load 0 stays at angle 0: nothing drawn

    // A second refresh with unchanged readings leaves the draw count at 2, because a needle is
    // redrawn only when its angle changes.
    v.refresh();
    EXPECT_EQ(v.needleDraws(0), 2);
    EXPECT_EQ(v.valueText(0), QStringLiteral("220"));
}

TEST_F(GaugesViewTest, HiddenViewOnlyUpdatesTheValueBoxesThenCatchesUp)
{
    GaugesView v;
    v.show();
    SetPanelVisible(false);  // panel hidden
    v.refresh();
    EXPECT_EQ(v.valueText(0), QStringLiteral("220"));
    EXPECT_EQ(v.gauge(0).LastAngle, 0);

    SetPanelVisible(true);
    v.hide();  // another view shown
    v.refresh();
    EXPECT_EQ(v.gauge(0).LastAngle, 0);

    // The angle missed while hidden is caught up on the first refresh after the view is shown
    // again.
    v.show();
    v.refresh();
    EXPECT_EQ(v.gauge(0).LastAngle, 140);
}

TEST_F(GaugesViewTest, XorMoveGivesTheSamePictureAsDrawingThereDirectly)
{
    GaugesView moved;
    GaugesView direct;
    // Each XOR draw at a new angle also removes the needle at the old one, so four moves end on
    // the same pixels as a single draw at 200.
    for (int t : {140, 37, 275, 200})
        moved.DrawNeedle(1, t);
    direct.DrawNeedle(1, 200);
    EXPECT_EQ(moved.dialImage(1), direct.dialImage(1));

    // The needle itself is white on the black face, and gone once moved.
    GaugesView v;
    v.DrawNeedle(0, 140);
    // (950, 500) lies on the vertical needle from the centre (950, 950) to its tip (950, 285). At
    // t = 230 the needle points right, through (1300, 950).
    EXPECT_EQ(At(v, 0, 950, 500), 0xffffffu);
    v.DrawNeedle(0, 230);
    EXPECT_EQ(At(v, 0, 950, 500), 0x000000u);
    EXPECT_EQ(At(v, 0, 1300, 950), 0xffffffu);
}

TEST_F(GaugesViewTest, BandsLieInTheirOrder)
{
    GaugesView v;
    struct Case {
        int dial;
        int t;
        QRgb colour;
    };
    const Case cases[] = {
        {0, 20, 0xff0000},  {0, 70, 0xffff00},  {0, 140, 0x00ff00}, {0, 210, 0xffff00},
        {0, 260, 0xff0000}, {2, 100, 0x00ff00}, {2, 210, 0xffff00}, {2, 260, 0xff0000},
        {3, 15, 0xff0000},  {3, 45, 0xffff00},  {3, 200, 0x00ff00}, {4, 140, 0x00ff00},
        {4, 100, 0xffff00}, {4, 60, 0xff0000},  {5, 100, 0x00ff00}, {5, 250, 0xff0000},
    };
    // Each probe sits at 0.92 of the radius along the drawing angle, with y taken downwards. That
    // is beyond the needle's 0.7, so it reads the coloured band.
    const double r = 950, rr = 0.92 * r;
    for (const Case& c : cases) {
        const double phi = gauge::DrawingAngle(c.t) * M_PI / 180;
        EXPECT_EQ(At(v, c.dial, r + rr * std::cos(phi), r - rr * std::sin(phi)), c.colour)
            << "dial " << c.dial << " t " << c.t;
    }
}
