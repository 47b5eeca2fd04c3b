// Window-free geometry of the dial gauges: scales, the scale-to-drawing
// angle mapping, the needle-angle rule and the needle tip. All lengths are
// twips in the dial's own picture, origin top left, y growing downwards.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ups::gauge {

constexpr int kGaugeCount = 6;
constexpr int32_t kScaleSweep = 280;     // degrees a scale runs clockwise
constexpr int16_t kNoNeedleAngle = 500;  // LastAngle before any needle

struct GaugeRecord {
    int32_t TipX = 0;  // 0: no needle on the dial
    int32_t TipY = 0;
    int32_t ScaleMin = 0;
    int32_t ScaleMax = 0;
    int16_t LastAngle = kNoNeedleAngle;
};

struct GaugeBand {
    int32_t from;
    int32_t to;
};

// Scale of dial i (0 input V, 1 output V, 2 load %, 3 battery %, 4 Hz, 5 C).
GaugeRecord InitialGauge(int dial);
// The texts printed around dial i, first to last.
const std::vector<QString>& ScaleLabels(int dial);
// Yellow and green bands of dial i (drawn in that order over the red scale).
GaugeBand YellowBand(int dial);
GaugeBand GreenBand(int dial);

// Drawing angle in degrees counter-clockwise from +x for scale angle t.
int32_t DrawingAngle(int32_t t);
// The same in radians, single precision as the dials have always used.
float DrawingRadians(int32_t t);

// Needle angle for a value box's text. Empty when the text does not read as
// a 16-bit number: the needle then stays where it is.
std::optional<int32_t> NeedleAngle(const QString& text, const GaugeRecord& g);

struct TwipPoint {
    int32_t x;
    int32_t y;
    bool operator==(const TwipPoint&) const = default;
};

// Tip of a needle of 0.7 c from the centre (c, c) at scale angle t.
TwipPoint NeedleTip(int32_t c, int32_t t);

// Half the picture's inner height, to the nearest whole twip.
int32_t DialCentre(int32_t innerHeight);

}  // namespace ups::gauge
