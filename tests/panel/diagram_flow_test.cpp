// Flow-line dashes and voltage bars without windows.
#include "panel/flowmath.h"

#include <gtest/gtest.h>
#include <set>

using namespace ups::flow;

namespace {

std::vector<Stroke> Dashes(int line, int32_t phase, int32_t span)
{
    DashState st;
    st.DashSpan = span;
    std::vector<Stroke> out;
    DrawDashes(st, phase, kFlowLines[line], out);
    return out;
}

// Every twip point a set of strokes touches.
std::set<std::pair<int, int>> Points(const std::vector<Stroke>& strokes)
{
    std::set<std::pair<int, int>> pts;
    for (const Stroke& s : strokes) {
        const int dx = (s.to.x > s.from.x) - (s.to.x < s.from.x);
        const int dy = (s.to.y > s.from.y) - (s.to.y < s.from.y);
        for (Point p = s.from;; p = {p.x + dx, p.y + dy}) {
            pts.insert({p.x, p.y});
            if (p == s.to)
                break;
        }
    }
    return pts;
}

}  // namespace

TEST(FlowDashes, Line3EntersWithATailAndTurnsTheCorner)
{
    // Up from the battery (630 twips), then right into the inverter (350).
    const std::vector<Stroke> expected = {
        {{4650, 3410}, {4650, 3330}}, {{4650, 3570}, {4650, 3530}},  // tail of the dash that began before the start
        {{4650, 3210}, {4650, 3130}}, {{4650, 3010}, {4650, 2940}},  // cut at the corner...
        {{4650, 2940}, {4660, 2940}},                                // ...the rest goes on along the second leg
        {{4780, 2940}, {4860, 2940}}, {{4980, 2940}, {5000, 2940}},  // cut at the end
    };
    EXPECT_EQ(Dashes(3, 160, kDrawSpan), expected);
}

TEST(FlowDashes, TailOnlyOnceTheHiddenDashReachesTheStart)
{
    const std::pair<int32_t, int32_t> cases[] = {{100, 0}, {120, 0}, {121, 1}, {199, 79}, {320, 0}, {360, 40}};
    for (auto [phase, tail] : cases) {
        const auto strokes = Dashes(3, phase, kDrawSpan);
        const bool hasTail = std::any_of(strokes.begin(), strokes.end(), [&](const Stroke& s) {
            return s.from == Point{4650, 3570} && s.to == Point{4650, 3570 - tail};
        });
        EXPECT_EQ(hasTail, tail > 0) << "phase " << phase;
    }
    // The erase pass never draws a tail: its dashes already cover the period.
    for (const Stroke& s : Dashes(3, 180, kEraseSpan))
        EXPECT_NE(s.from, (Point{4650, 3570}));
}

TEST(FlowDashes, RightThenDownLine)
{
    // Line 1: right 370 out of the charger, then down 630 into the battery.
    const std::vector<Stroke> atZero = {
        {{4050, 2940}, {4130, 2940}}, {{4250, 2940}, {4330, 2940}}, {{4420, 2970}, {4420, 3050}},
        {{4420, 3170}, {4420, 3250}}, {{4420, 3370}, {4420, 3450}},
        // the dash at exactly the end has no length left and draws nothing
    };
    EXPECT_EQ(Dashes(1, 0, kDrawSpan), atZero);
    EXPECT_EQ(Dashes(1, 200, kDrawSpan), atZero);  // the pattern repeats every 200

    const std::vector<Stroke> at160 = {
        {{4210, 2940}, {4290, 2940}}, {{4050, 2940}, {4090, 2940}}, {{4410, 2940}, {4420, 2940}},
        {{4420, 2940}, {4420, 3010}}, {{4420, 3130}, {4420, 3210}}, {{4420, 3330}, {4420, 3410}},
        {{4420, 3530}, {4420, 3570}},
    };
    EXPECT_EQ(Dashes(1, 160, kDrawSpan), at160);
}

TEST(FlowDashes, SegmentCutsOnlyWhenPassingTheLimit)
{
    std::vector<Stroke> out;
    DashState st;
    st.DashLeft = 80;
    DrawDashSegment(st, {100, 500}, 180, Direction::Right, out);
    EXPECT_FALSE(st.DashAtEnd);
    DrawDashSegment(st, {100, 500}, 450, Direction::Up, out);
    EXPECT_TRUE(st.DashAtEnd);
    st.DashAtEnd = false;
    DrawDashSegment(st, {100, 500}, 560, Direction::Down, out);
    EXPECT_TRUE(st.DashAtEnd);
    const std::vector<Stroke> expected = {{{100, 500}, {180, 500}}, {{100, 500}, {100, 450}}, {{100, 500}, {100, 560}}};
    EXPECT_EQ(out, expected);
}

TEST(FlowDashes, EachTickLeavesNoOldDashBehind)
{
    // What one tick draws must be wiped by the next tick's erase pass or
    // painted over by its new dashes, on every line and at every phase.
    for (int line = 0; line < kFlowLineCount; ++line) {
        for (int32_t phase = 0; phase < 2 * kDashPeriod; phase += kPhaseStep) {
            const auto drawn = Points(Dashes(line, phase, kDrawSpan));
            auto covered = Points(Dashes(line, phase, kEraseSpan));
            const auto next = Points(Dashes(line, NextPhase(phase), kDrawSpan));
            covered.insert(next.begin(), next.end());
            for (const auto& p : drawn)
                ASSERT_TRUE(covered.count(p))
                    << "line " << line << " phase " << phase << " left " << p.first << "," << p.second;
        }
    }
}

TEST(FlowDashes, PhaseStepsAndWraps)
{
    EXPECT_EQ(NextPhase(0), 20);
    EXPECT_EQ(NextPhase(19999980), 20000000);
    EXPECT_EQ(NextPhase(19999990), 0);
}

TEST(VoltageBars, HeightsStandOnTheBaseLine)
{
    struct Case {
        float volts;
        int32_t height;
    };
    const Case cases[] = {{0, 0}, {220, 1551}, {300, 2055}, {291.6f, 2055}, {291.4f, 2054}, {1e9f, 2055}};
    for (const Case& c : cases) {
        const Bar b = VoltageBar(c.volts);
        EXPECT_EQ(b.height, c.height) << c.volts;
        EXPECT_EQ(b.top, 3680 - c.height) << c.volts;
    }
    EXPECT_EQ(VoltageBar(220).top, 2129);
}
