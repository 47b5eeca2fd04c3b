/*
 * Holds the six dials' scale limits and coloured bands in a table and answers scale, label and
 * band queries by dial index. A value box's text becomes a needle angle on a 0 to 280 degree
 * scale, that angle becomes a drawing angle, and the drawing angle places the needle tip at seven
 * tenths of the dial's half-size from its centre.
 */
#include "panel/gaugemath.h"

#include "link/decoders.h"

#include <QLocale>
#include <cmath>

namespace ups::gauge {

namespace {

struct DialRow {
    int32_t min;
    int32_t max;
    GaugeBand yellow;
    GaugeBand green;
};

constexpr std::array<DialRow, kGaugeCount> kDials{{
    {100, 340, {60, 230}, {90, 190}},
    {100, 340, {60, 230}, {90, 190}},
    {0, 120, {190, 225}, {0, 190}},
    {0, 100, {30, 60}, {60, 280}},
    {35, 65, {90, 190}, {120, 160}},
    {0, 120, {0, 230}, {0, 190}},
}};

// at() throws std::out_of_range for a dial outside 0 to 5.
const DialRow& Row(int dial) { return kDials.at(static_cast<size_t>(dial)); }

// Reads a number as the value boxes write it (system separator), falling
// back to the C form so a text from elsewhere still reads.
std::optional<double> ReadNumber(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    // The system locale is tried first, then the C locale; a result that is not finite counts as
    // unreadable.
    double v = QLocale::system().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

GaugeRecord InitialGauge(int dial)
{
    GaugeRecord g;
    g.ScaleMin = Row(dial).min;
    g.ScaleMax = Row(dial).max;
    return g;
}

const std::vector<QString>& ScaleLabels(int dial)
{
    static const std::array<std::vector<QString>, kGaugeCount> labels = [] {
        std::array<std::vector<QString>, kGaugeCount> out;
        const std::array<std::vector<int>, kGaugeCount> nums{{
            {100, 140, 180, 220, 260, 300, 340},
            {100, 140, 180, 220, 260, 300, 340},
            {0, 20, 40, 60, 80, 100, 120},
            {0, 20, 40, 60, 80, 100},
            {35, 40, 45, 50, 55, 60, 65},
            {0, 20, 40, 60, 80, 100, 120},
        }};
        for (size_t i = 0; i < nums.size(); ++i)
            for (int n : nums[i])
                out[i].push_back(QString::number(n));
        return out;
    }();
    return labels.at(static_cast<size_t>(dial));
}

GaugeBand YellowBand(int dial) { return Row(dial).yellow; }
GaugeBand GreenBand(int dial) { return Row(dial).green; }

// The scale starts at 230 degrees and runs clockwise: t = 0 gives 230, t = 230 gives 0 and t = 280
// gives 310, that is 50 degrees below +x.
int32_t DrawingAngle(int32_t t) { return t <= 230 ? 230 - t : 590 - t; }

float DrawingRadians(int32_t t) { return static_cast<float>(DrawingAngle(t) * 3.14159265358979 / 180); }

std::optional<int32_t> NeedleAngle(const QString& text, const GaugeRecord& g)
{
    const auto v = ReadNumber(text);
    if (!v)
        return std::nullopt;
    const double d = RoundHalfEven(*v);
    // A value outside the 16-bit range gives no angle.
    if (d < -32768 || d > 32767)
        return std::nullopt;
    int32_t angle;
    // On the voltage dials (100 to 340), 220 V gives (220 - 100) * 280 / 240 = 140; a value at or
    // below the minimum gives 0 and one past the maximum is capped at 280.
    if (d <= g.ScaleMin)
        angle = 0;
    else if (g.ScaleMax - g.ScaleMin > 0)
        angle = static_cast<int32_t>(RoundHalfEven((d - g.ScaleMin) * kScaleSweep / (g.ScaleMax - g.ScaleMin)));
    else
        angle = static_cast<int32_t>(d);
    return angle > kScaleSweep ? kScaleSweep : angle;
}

TwipPoint NeedleTip(int32_t c, int32_t t)
{
    const double phi = DrawingRadians(t);
    // y subtracts the sine because y grows downwards: c = 1000 and t = 230 (drawing angle 0) give
    // (1700, 1000).
    return {static_cast<int32_t>(RoundHalfEven(c * (1 + 0.7 * std::cos(phi)))),
            static_cast<int32_t>(RoundHalfEven(c * (1 - 0.7 * std::sin(phi))))};
}

// Halves go to the even neighbour: 1215 gives 607.5, rounded to 608.
int32_t DialCentre(int32_t innerHeight) { return static_cast<int32_t>(RoundHalfEven(innerHeight / 2.0)); }

}  // namespace ups::gauge
