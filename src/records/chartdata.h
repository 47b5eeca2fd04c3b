// The data viewer's chart without a window: the month's readings as series
// against time, their reduction to the chart's pixel columns, and the
// utility-failure intervals read from the event log.
#pragma once

#include "records/records.h"

#include <QDate>
#include <QDateTime>
#include <array>
#include <cstdint>
#include <vector>

namespace ups {

// The readings the chart draws, in this order.
enum class ChartSeries { InVolt, OutVolt, Load, Battery, Temp };
constexpr int kChartSeries = 5;

// Times are seconds from the first of the month at 00:00, counted in whole
// days of 86,400 s, so the axis has no daylight-saving jumps.
struct ChartData {
    QDate month;  // the first of the month
    std::vector<int32_t> t;
    std::array<std::vector<float>, kChartSeries> v;
    // Samples further apart than this are not joined by a line: the monitor
    // was not running, or not recording.
    int32_t gapSeconds = 180;

    int32_t monthSeconds() const { return month.daysInMonth() * 86400; }
    bool empty() const { return t.empty(); }
};

int32_t ChartSeconds(const QDate& month, const QDate& d, const QTime& time);
QDateTime ChartMoment(const QDate& month, int64_t seconds);

// Rows in the order they were logged; rows of another month are left out.
ChartData MakeChartData(const std::vector<DataRow>& rows, const QDate& anyDayOfMonth);

// One pixel column: the smallest and largest value in it, and the first and
// last (to join it to its neighbours).
struct ChartColumn {
    float min = 0, max = 0, first = 0, last = 0;
    int32_t firstT = 0, lastT = 0;
    bool any = false;
};

// Reduces one series to `columns` columns spanning [from, to): each column
// holds the samples whose time falls in it. Costs the samples in the range,
// not the month.
std::vector<ChartColumn> ReduceToColumns(const std::vector<int32_t>& t, const std::vector<float>& v, int64_t from,
                                         int64_t to, int columns);

// The sample nearest to `at`, or -1 when none lies within `within` seconds.
int NearestSample(const std::vector<int32_t>& t, int64_t at, int64_t within);

// What an event's text means for the utility-failure intervals. The event
// catalogue lives above this folder; the caller gives its classifier.
enum class OutageMark { None, Start, End };
using OutageClassifier = OutageMark (*)(const QString& eventText);

struct Outage {
    int32_t from = 0, to = 0;  // chart seconds
};

// Intervals from a failure to the next end mark. One still open at the last
// event ends at `openEnd`.
std::vector<Outage> FindOutages(const std::vector<EventRow>& rows, const QDate& month, OutageClassifier classify,
                                int32_t openEnd);

}  // namespace ups
