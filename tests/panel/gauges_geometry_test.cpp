// Dial geometry without windows: scale mapping, needle angles and tips.
#include "panel/gaugemath.h"

#include <gtest/gtest.h>

using namespace ups::gauge;

// The cases fit drawing angle = (230 − t) mod 360, counted counter-clockwise from three o'clock: t
// = 0 lands at 230, t = 140 at 90 (straight up), t = 230 at 0, and t = 280 at −50, which wraps to
// 310. The 80 degrees the scale skips, from 230 round to 310, contain 270, the bottom.
TEST(GaugeGeometry, ScaleAngleMapsClockwiseWithGapAtBottom)
{
    const std::pair<int, int> cases[] = {{0, 230}, {140, 90}, {230, 0}, {231, 359}, {280, 310}};
    for (auto [t, phi] : cases)
        EXPECT_EQ(DrawingAngle(t), phi) << "t=" << t;
}

TEST(GaugeGeometry, NeedleAngleRule)
{
    struct Case {
        int dial;
        const char* text;
        int angle;
    };
    // Dial 4 runs from 35 to 65, so 280 degrees cover 30 units. 51.5 first reads as 52, then (52 −
    // 35) × 280 / 30 = 158.7, which rounds to 159. Readings outside the scale are held at 0 and
    // 280.
    const Case cases[] = {
        {0, "220", 140},                                               // straight up
        {4, "49.9", 140},                                              // reads as 50
        {2, "0", 0},                                                   // not greater than the minimum
        {3, "100", 280},                                               // lower right
        {0, "100", 0},    {0, "99", 0}, {0, "101", 1}, {0, "103", 4},  // 3.5 rounds to even
        {0, "109", 10},                                                // 10.5 rounds to even
        {4, "50.5", 140},  // reads as 50: the half goes to the even neighbour
        {4, "51.5", 159},  // reads as 52
        {0, "500", 280},   // above the maximum
        {5, "-20", 0},
    };
    for (const Case& c : cases) {
        const auto angle = NeedleAngle(QString::fromLatin1(c.text), InitialGauge(c.dial));
        ASSERT_TRUE(angle.has_value()) << c.text;
        EXPECT_EQ(*angle, c.angle) << "dial " << c.dial << " text " << c.text;
    }
}

// With no span to divide by, the reading itself is the angle, still held at 280.
TEST(GaugeGeometry, ZeroSpanScaleUsesTheReadingItself)
{
    GaugeRecord g;
    g.ScaleMin = 10;
    g.ScaleMax = 10;
    EXPECT_EQ(NeedleAngle(QStringLiteral("42"), g), 42);
    EXPECT_EQ(NeedleAngle(QStringLiteral("400"), g), 280);
}

TEST(GaugeGeometry, UnreadableTextLeavesNoAngle)
{
    for (const char* t : {"", "abc", "40000", "-40000"})
        EXPECT_FALSE(NeedleAngle(QString::fromLatin1(t), InitialGauge(0)).has_value()) << t;
}

// The cases put the tip 0.7 of the centre distance from the centre, with y growing downwards. t =
// 0 draws at 230 degrees, giving 950 + 665 × cos 230 = 522.6 → 523 and 950 − 665 × sin 230 =
// 1459.4 → 1459.
TEST(GaugeGeometry, NeedleTipForADialOf1900Twips)
{
    const int32_t c = DialCentre(1900);
    ASSERT_EQ(c, 950);
    const std::pair<int, TwipPoint> cases[] = {
        {0, {523, 1459}},   {70, {325, 723}},   {140, {950, 285}},
        {200, {1526, 617}}, {230, {1615, 950}}, {280, {1377, 1459}},
    };
    for (auto [t, tip] : cases) {
        const TwipPoint got = NeedleTip(c, t);
        EXPECT_EQ(got.x, tip.x) << "t=" << t;
        EXPECT_EQ(got.y, tip.y) << "t=" << t;
    }
}
