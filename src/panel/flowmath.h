// Window-free geometry of the power-flow diagram: the seven flow lines, the
// dash pattern along them and the voltage bars. Twips in the view, origin
// top left, y growing downwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ups::flow {

struct Point {
    int32_t x;
    int32_t y;
    bool operator==(const Point&) const = default;
};

// Two straight legs, each running right, up or down.
struct FlowLine {
    Point start;
    Point corner;
    Point end;
};

constexpr int kFlowLineCount = 7;
extern const std::array<FlowLine, kFlowLineCount> kFlowLines;

constexpr int32_t kDashPeriod = 200;
constexpr int32_t kEraseSpan = 300;  // covers the whole period: wipes the old dashes
constexpr int32_t kDrawSpan = 80;
constexpr int32_t kPhaseStep = 20;
constexpr int32_t kPhaseWrap = 20000000;

enum class Direction { Right, Down, Up };

struct Stroke {
    Point from;
    Point to;
    bool operator==(const Stroke&) const = default;
};

// The pass state the dash routines share.
struct DashState {
    int32_t DashSpan = 0;
    int32_t DashLeft = 0;
    bool DashAtEnd = false;
};

// One stroke of DashLeft from (x, y), cut at `limit` (the leg's end
// coordinate). Zero-length strokes draw nothing and are not emitted.
void DrawDashSegment(DashState& st, Point p, int32_t limit, Direction dir, std::vector<Stroke>& out);

// Every dash of the line for a phase, DashSpan long, every 200 twips.
void DrawDashes(DashState& st, int32_t phase, const FlowLine& line, std::vector<Stroke>& out);

// The phase after one tick.
int32_t NextPhase(int32_t phase);

struct Bar {
    int32_t top;
    int32_t height;
};

// A voltage bar standing on y = 3680; 300 V would fill 2115, capped at 2055.
Bar VoltageBar(float volts);

}  // namespace ups::flow
