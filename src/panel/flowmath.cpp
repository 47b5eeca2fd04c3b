#include "panel/flowmath.h"

#include "link/decoders.h"

#include <cstdlib>

namespace ups::flow {

const std::array<FlowLine, kFlowLineCount> kFlowLines{{
    {{2650, 1670}, {2650, 2940}, {3050, 2940}},  // input filter into the charger
    {{4050, 2940}, {4420, 2940}, {4420, 3570}},  // charger into the battery
    {{6000, 2940}, {6450, 2940}, {6450, 1670}},  // inverter up into the output filter
    {{4650, 3570}, {4650, 2940}, {5000, 2940}},  // battery up into the inverter
    {{3150, 1400}, {5000, 1400}, {5950, 1400}},  // straight across, filter to filter
    {{1800, 1400}, {1900, 1400}, {2150, 1400}},  // input panel into the input filter
    {{7000, 1400}, {7100, 1400}, {7300, 1400}},  // output filter to the output panel
}};

void DrawDashSegment(DashState& st, Point p, int32_t limit, Direction dir, std::vector<Stroke>& out)
{
    Point to = p;
    switch (dir) {
    case Direction::Right:
        to.x = p.x + st.DashLeft;
        if (to.x > limit) {
            to.x = limit;
            st.DashAtEnd = true;
        }
        break;
    case Direction::Down:
        to.y = p.y + st.DashLeft;
        if (to.y > limit) {
            to.y = limit;
            st.DashAtEnd = true;
        }
        break;
    case Direction::Up:
        to.y = p.y - st.DashLeft;
        if (to.y < limit) {
            to.y = limit;
            st.DashAtEnd = true;
        }
        break;
    }
    if (!(to == p))
        out.push_back({p, to});
}

void DrawDashes(DashState& st, int32_t phase, const FlowLine& line, std::vector<Stroke>& out)
{
    const auto [x0, y0] = line.start;
    const auto [x1, y1] = line.corner;
    const auto [x2, y2] = line.end;
    const int32_t l1 = std::abs(x1 - x0) + std::abs(y1 - y0);
    const int32_t l2 = std::abs(y2 - y1) + std::abs(x2 - x1);

    // Direction of the second leg; the first leg's is tested per case below.
    const Direction second = y2 == y1 ? Direction::Right : (y1 < y2 ? Direction::Down : Direction::Up);
    const int32_t secondLimit = second == Direction::Right ? x2 : y2;

    for (int32_t i = 0; i <= 50; ++i) {
        const int32_t g = phase % kDashPeriod + kDashPeriod * i;
        if (g > l1 + l2)
            break;
        st.DashAtEnd = false;
        st.DashLeft = st.DashSpan;
        if (g < l1) {
            if (y1 < y0) {
                DrawDashSegment(st, {x0, y0 - g}, y1, Direction::Up, out);
            } else {
                if (x0 < x1)
                    DrawDashSegment(st, {x0 + g, y0}, x1, Direction::Right, out);
                if (y0 < y1)
                    DrawDashSegment(st, {x0, y0 + g}, y1, Direction::Down, out);
            }
            // The dash that began before the start shows its tail as it enters.
            if (st.DashSpan < kDashPeriod && i == 0 && g > kDashPeriod - st.DashSpan) {
                st.DashLeft = g + st.DashSpan - kDashPeriod;
                if (y1 < y0)
                    DrawDashSegment(st, {x0, y0}, y1, Direction::Up, out);
                else if (x0 < x1)
                    DrawDashSegment(st, {x0, y0}, x1, Direction::Right, out);
                else if (y0 < y1)
                    DrawDashSegment(st, {x0, y0}, y1, Direction::Down, out);
            }
            if (st.DashAtEnd) {
                st.DashLeft = st.DashSpan - (l1 - g);
                DrawDashSegment(st, {x1, y1}, secondLimit, second, out);
            }
        } else {
            const int32_t d = g - l1;
            switch (second) {
            case Direction::Right: DrawDashSegment(st, {x1 + d, y1}, x2, second, out); break;
            case Direction::Down: DrawDashSegment(st, {x1, y1 + d}, y2, second, out); break;
            case Direction::Up: DrawDashSegment(st, {x1, y1 - d}, y2, second, out); break;
            }
        }
    }
}

int32_t NextPhase(int32_t phase)
{
    phase += kPhaseStep;
    return phase > kPhaseWrap ? 0 : phase;
}

Bar VoltageBar(float volts)
{
    // Capped before converting so no reading can overflow the height.
    double h = RoundHalfEven(2115.0 * static_cast<double>(volts) / 300.0);
    if (!(h < 2056))
        h = 2055;
    if (h < 0)
        h = 0;
    const auto height = static_cast<int32_t>(h);
    return {3680 - height, height};
}

}  // namespace ups::flow
