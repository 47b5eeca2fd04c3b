/*
 * Turns one month's logged readings into time-sorted series, and reduces them for drawing.
 * MakeChartData keeps the rows of the month and converts their times with ChartSeconds. It then
 * sorts every series together by time and derives the gap threshold from the typical step.
 * ReduceToColumns and NearestSample binary-search that sorted `t`, so they rely on this order.
 * FindOutages pairs start and end marks from the event log into intervals on the same seconds
 * axis, and ChartMoment maps such a second back to a date and time.
 */
#include "records/chartdata.h"

#include <algorithm>

namespace ups {

int32_t ChartSeconds(const QDate& month, const QDate& d, const QTime& time)
{
    // Whole days times 86,400 plus the seconds into the day, truncated; a date before `month`
    // gives a negative value.
    return static_cast<int32_t>(month.daysTo(d) * 86400 + time.msecsSinceStartOfDay() / 1000);
}

QDateTime ChartMoment(const QDate& month, int64_t seconds)
{
    // Floor division, so negative seconds fall on earlier days: for -1, (-1 - 86399) / 86400 = -1,
    // giving the day before the month at 23:59:59 rather than the first itself.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    return QDateTime(month.addDays(days), QTime(0, 0).addSecs(static_cast<int>(seconds - days * 86400)));
}

ChartData MakeChartData(const std::vector<DataRow>& rows, const QDate& anyDayOfMonth)
{
    ChartData c;
    c.month = QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    c.t.reserve(rows.size());
    for (auto& s : c.v)
        s.reserve(rows.size());
    for (const DataRow& r : rows) {
        if (r.date.year() != c.month.year() || r.date.month() != c.month.month())
            continue;
        c.t.push_back(ChartSeconds(c.month, r.date, r.time));
        // Must follow the order of ChartSeries, since c.v is indexed by it.
        const float vals[kChartSeries] = {r.invol, r.outvol, r.load, r.battery, r.temp};
        for (int i = 0; i < kChartSeries; ++i)
            c.v[i].push_back(vals[i]);
    }
    // Rows are logged in time order, but a clock set back breaks that; the
    // chart needs its times sorted.
    if (!std::is_sorted(c.t.begin(), c.t.end())) {
        // An index permutation is sorted, stably so equal times keep their logged order, and then
        // applied to `t` and to each series, so every sample keeps its readings.
        std::vector<size_t> order(c.t.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.t[a] < c.t[b]; });
        auto permute = [&](auto& vec) {
            auto copy = vec;
            for (size_t i = 0; i < order.size(); ++i)
                vec[i] = copy[order[i]];
        };
        permute(c.t);
        for (auto& s : c.v)
            permute(s);
    }
    // The record interval, taken from the data: three typical steps apart is
    // a gap.
    if (c.t.size() >= 2) {
        std::vector<int32_t> steps;
        steps.reserve(c.t.size() - 1);
        for (size_t i = 1; i < c.t.size(); ++i)
            if (c.t[i] > c.t[i - 1])
                steps.push_back(c.t[i] - c.t[i - 1]);
        if (!steps.empty()) {
            // The median of the positive steps; repeated or backward times are skipped. Steps 60,
            // 60, 60, 600 give 60 and a gap of 180, while steps of 30 give 120, the floor, not 90.
            auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
            std::nth_element(steps.begin(), mid, steps.end());
            c.gapSeconds = std::max<int32_t>(3 * *mid, 120);
        }
    }
    return c;
}

std::vector<ChartColumn> ReduceToColumns(const std::vector<int32_t>& t, const std::vector<float>& v, int64_t from,
                                         int64_t to, int columns)
{
    // The result always has max(columns, 0) entries, even on bad input; untouched columns keep
    // `any` false.
    std::vector<ChartColumn> out(static_cast<size_t>(std::max(columns, 0)));
    if (columns <= 0 || to <= from || t.size() != v.size())
        return out;
    const int64_t span = to - from;
    auto it = std::lower_bound(t.begin(), t.end(), from, [](int32_t a, int64_t b) { return a < b; });
    for (auto i = static_cast<size_t>(it - t.begin()); i < t.size() && t[i] < to; ++i) {
        // t < to keeps the index below `columns`: with from 0, to 3600 and 360 columns, t = 125
        // falls in column 12.
        const auto col = static_cast<size_t>((t[i] - from) * columns / span);
        ChartColumn& c = out[col];
        const float x = v[i];
        if (!c.any) {
            // The first sample of a column sets min, max, first and last, and both times.
            c = {x, x, x, x, t[i], t[i], true};
            continue;
        }
        c.min = std::min(c.min, x);
        c.max = std::max(c.max, x);
        c.last = x;
        c.lastT = t[i];
    }
    return out;
}

int NearestSample(const std::vector<int32_t>& t, int64_t at, int64_t within)
{
    if (t.empty())
        return -1;
    auto it = std::lower_bound(t.begin(), t.end(), at, [](int32_t a, int64_t b) { return a < b; });
    int best = -1;
    int64_t bestDist = within + 1;
    // Only the first sample at or after `at` and the one before it can be nearest. Since bestDist
    // starts at within + 1, only a distance up to `within` wins, and on a tie the later sample,
    // tried first, is kept.
    for (auto cand : {it, it == t.begin() ? t.end() : it - 1}) {
        if (cand == t.end())
            continue;
        const int64_t d = std::abs(static_cast<int64_t>(*cand) - at);
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<int>(cand - t.begin());
        }
    }
    return best;
}

std::vector<Outage> FindOutages(const std::vector<EventRow>& rows, const QDate& month, OutageClassifier classify,
                                int32_t openEnd)
{
    std::vector<Outage> out;
    if (!classify)
        return out;
    bool open = false;
    Outage cur;
    for (const EventRow& r : rows) {
        const OutageMark m = classify(r.text);
        if (m == OutageMark::None)
            continue;
        const int32_t at = ChartSeconds(month, r.date, r.time);
        // A second start while one is open is ignored, as is an end with none open; `to` is never
        // before `from`.
        if (m == OutageMark::Start && !open) {
            open = true;
            cur.from = at;
        } else if (m == OutageMark::End && open) {
            open = false;
            cur.to = std::max(at, cur.from);
            out.push_back(cur);
        }
    }
    // A failure with no end mark by the last event is closed at `openEnd`.
    if (open) {
        cur.to = std::max(openEnd, cur.from);
        out.push_back(cur);
    }
    return out;
}

}  // namespace ups
