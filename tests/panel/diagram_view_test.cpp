// The PowerMonitor view: block pictures by state, bars, labels and the
// moving flow lines, drawn only while shown.
#include "link/status.h"
#include "panel/flowmath.h"
#include "panel/gui/diagram.h"
#include "panel/panelmodel.h"
#include "protect/countdown.h"
#include "support/tempfolder.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Before each test, the panel is marked visible and the view shown, since the view draws only
// while both hold.
class DiagramViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPanelVisible(true);
        view.show();
    }

    // LinkState 12 counts as linked and 0 as lost; each flag goes through vb.
    static void State(bool link, bool utility, bool input, bool output)
    {
        Ups().status.LinkState = link ? 12 : 0;
        Ups().flags.UtilityOk = vb(utility);
        Ups().flags.InputOk = vb(input);
        Ups().flags.OutputOn = vb(output);
        Ups().publish();
    }

    std::array<int, 4> blocks() const
    {
        return {view.blockImage(1), view.blockImage(2), view.blockImage(3), view.blockImage(4)};
    }

    // Whether any dash colour lies on a line's path in the view's drawing.
    bool dashesOn(int line) const
    {
        // Walks both legs of the line in steps of 5 twips and looks up the drawing at 15 twips a
        // pixel. std::max keeps a zero-length leg from dividing by zero. For example, a leg of 370
        // twips is checked at 75 points.
        const auto& l = flow::kFlowLines[line];
        const QRgb dash = qRgb(0, 0, 192);
        for (auto [a, b] : {std::pair{l.start, l.corner}, std::pair{l.corner, l.end}}) {
            const int n = std::abs(b.x - a.x) + std::abs(b.y - a.y);
            for (int k = 0; k <= n; k += 5) {
                const int x = a.x + (b.x - a.x) * k / std::max(n, 1);
                const int y = a.y + (b.y - a.y) * k / std::max(n, 1);
                if (view.drawing().pixel(x / 15, y / 15) == dash)
                    return true;
            }
        }
        return false;
    }

    // Declared before `view`, so the folder objects are built first and destroyed last.
    const std::unique_ptr<test::FolderObjects> fresh = test::MakeFolderObjects();
    DiagramView view;
};

}  // namespace

TEST_F(DiagramViewTest, LoadsGreyWithoutBattery)
{
    // Before any state arrives, blocks show the even-numbered grey images and no battery.
    EXPECT_EQ(blocks(), (std::array{2, 4, 6, 8}));
    EXPECT_FALSE(view.batteryShown());
}

// A panel that stays in the tray holds none of the pictures; the first
// showing draws them, the blocks in the state they are in by then.
TEST(DiagramViewPictures, DrawnWhenFirstShown)
{
    const auto fresh = test::MakeFolderObjects();
    DiagramView never;
    // Nothing is drawn before the first show.
    EXPECT_TRUE(never.drawing().isNull());
    EXPECT_TRUE(never.blockPicture(1).isNull());
    EXPECT_EQ(never.blockImage(1), 2);

    never.show();
    // The drawing is sized in device pixels: the widget size times the pixel ratio.
    EXPECT_EQ(never.drawing().size(), never.size() * never.devicePixelRatioF());
    for (int b = 1; b <= 4; ++b)
        EXPECT_FALSE(never.blockPicture(b).isNull()) << b;
    EXPECT_FALSE(never.batteryPicture().isNull());
}

TEST_F(DiagramViewTest, BlockPicturesPerStateWithinTwoRefreshes)
{
    struct Case {
        bool link, utility, input, output;
        std::array<int, 4> images;
        bool battery;
    };
    // The cases run in order, each entered from the one before it.
    const Case states[] = {
        {true, true, true, true, {1, 3, 5, 8}, true},   {true, false, true, true, {2, 3, 6, 7}, true},
        {true, true, true, false, {1, 4, 5, 8}, true},  {true, true, false, true, {2, 3, 6, 7}, true},
        {false, true, true, true, {2, 4, 6, 8}, false}, {true, false, false, false, {2, 4, 6, 8}, true},
        {true, true, true, true, {1, 3, 5, 8}, true},   {true, false, false, true, {2, 3, 6, 7}, true},
    };
    // Each state entered from the one before it, so every change is covered.
    for (const Case& c : states) {
        State(c.link, c.utility, c.input, c.output);
        // A state change settles only after two refreshes.
        view.updateDiagram(0);
        view.updateDiagram(0);
        EXPECT_EQ(blocks(), c.images) << c.link << c.utility << c.input << c.output;
        EXPECT_EQ(view.batteryShown(), c.battery);
    }
}

TEST_F(DiagramViewTest, BarsAndLabels)
{
    State(true, true, true, true);
    Ups().status.InVolt = 220;
    Ups().status.OutVolt = 0;
    Ups().status.LoadPct = 42.5f;
    Ups().publish();
    view.updateDiagram(0);
    // 220 V gives a height of 1551 on the base line at 3680, so top is 3680 − 1551 = 2129.
    EXPECT_EQ(view.bar(8).height, 1551);
    EXPECT_EQ(view.bar(8).top, 2129);
    EXPECT_EQ(view.bar(9).height, 0);
    EXPECT_EQ(view.labelText(19), QStringLiteral("220"));
    EXPECT_EQ(view.labelText(20), QStringLiteral("0"));
    EXPECT_EQ(view.labelText(22), QStringLiteral("42"));  // the half goes to the even neighbour
}

TEST_F(DiagramViewTest, RunTimeCountsMinutesAndStopsAt1000)
{
    // Whole minutes, rounded down: 59999 s is 999.98 min, shown as 999. From 60000 s the label
    // stays at 1000.
    const std::pair<int, const char*> steps[] = {{0, "0"},       {59, "0"},       {60, "1"},
                                                 {59999, "999"}, {60000, "1000"}, {120000, "1000"}};
    for (auto [seconds, text] : steps) {
        view.updateDiagram(seconds);
        EXPECT_EQ(view.labelText(21), QString::fromLatin1(text)) << seconds;
    }
}

TEST_F(DiagramViewTest, NothingChangesWhileHiddenAndPicturesCatchUp)
{
    State(true, true, true, true);
    Ups().status.InVolt = 230;
    Ups().publish();
    // With the panel hidden, nothing updates; label 19 keeps its design text, and the phase stays
    // 0.
    SetPanelVisible(false);
    view.updateDiagram(0);
    view.animateFlows();
    EXPECT_EQ(blocks(), (std::array{2, 4, 6, 8}));
    EXPECT_EQ(view.labelText(19), QStringLiteral("220"));  // design text
    EXPECT_EQ(view.flowPhase(0), 0);

    SetPanelVisible(true);
    // A visible panel whose view is hidden also freezes the flows.
    view.hide();  // another view selected
    view.updateDiagram(0);
    view.animateFlows();
    EXPECT_EQ(view.flowPhase(0), 0);

    view.show();
    view.updateDiagram(0);
    view.updateDiagram(0);
    EXPECT_EQ(blocks(), (std::array{1, 3, 5, 8}));
    EXPECT_EQ(view.labelText(19), QStringLiteral("230"));
}

TEST_F(DiagramViewTest, FlowsFollowTheStateAndTheViewClearsOncePerChange)
{
    State(true, true, true, true);
    for (int k = 0; k < 10; ++k)
        view.animateFlows();
    const std::array<int, 7> utilityPhases{200, 200, 0, 0, 200, 200, 200};
    for (int line = 0; line < 7; ++line)
        EXPECT_EQ(view.flowPhase(line), utilityPhases[line]) << line;
    // Only the first state change clears the view.
    EXPECT_EQ(view.clears(), 1);
    EXPECT_TRUE(dashesOn(0));
    EXPECT_TRUE(dashesOn(4));
    EXPECT_FALSE(dashesOn(3));

    // Utility fails with the output on: one clear, lines 0, 1, 4, 5 vanish.
    State(true, false, true, true);
    for (int k = 0; k < 10; ++k)
        view.animateFlows();
    EXPECT_EQ(view.clears(), 2);
    for (int line : {0, 1, 4, 5})
        EXPECT_FALSE(dashesOn(line)) << line;
    for (int line : {2, 3, 6})
        EXPECT_TRUE(dashesOn(line)) << line;
    // Stopped lines keep the phase they reached.
    EXPECT_EQ(view.flowPhase(0), 200);
    EXPECT_EQ(view.flowPhase(3), 200);

    // Link lost: cleared once, nothing moves.
    State(false, false, true, true);
    view.animateFlows();
    view.animateFlows();
    // Losing the link clears once more, and no line keeps a dash.
    EXPECT_EQ(view.clears(), 3);
    EXPECT_EQ(view.flowPhase(3), 200);
    for (int line = 0; line < 7; ++line)
        EXPECT_FALSE(dashesOn(line)) << line;
}
