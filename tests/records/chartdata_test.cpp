// The chart's data without a window: the month's series, their reduction to
// pixel columns, the nearest sample and the utility-failure intervals.
#include "records/chartdata.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

DataRow Row(int day, int h, int m, float in)
{
    DataRow r;
    r.date = QDate(2026, 12, day);
    r.time = QTime(h, m);
    r.invol = in;
    r.outvol = in - 1;
    r.load = 40;
    r.battery = 13.5f;
    r.temp = 30;
    return r;
}

}  // namespace

TEST(ChartData, SeriesKeepTheMonthInTimeOrderAndLearnTheInterval)
{
    std::vector<DataRow> rows{Row(1, 0, 0, 220), Row(1, 0, 2, 221), Row(1, 0, 4, 222), Row(1, 0, 6, 223),
                              Row(2, 0, 0, 224)};
    rows.push_back(rows.back());
    rows.back().date = QDate(2026, 11, 30);  // another month: left out
    rows.push_back(Row(1, 0, 1, 219));       // the clock was set back
    const ChartData c = MakeChartData(rows, QDate(2026, 12, 13));
    EXPECT_EQ(c.month, QDate(2026, 12, 1));
    EXPECT_EQ(c.monthSeconds(), 31 * 86400);
    EXPECT_EQ(c.t, (std::vector<int32_t>{0, 60, 120, 240, 360, 86400}));
    EXPECT_EQ(c.v[int(ChartSeries::InVolt)], (std::vector<float>{220, 219, 221, 222, 223, 224}));
    EXPECT_EQ(c.v[int(ChartSeries::OutVolt)][0], 219);
    EXPECT_EQ(c.gapSeconds, 360);  // three typical two-minute steps
    EXPECT_EQ(ChartMoment(c.month, 86400 + 3661), QDateTime(QDate(2026, 12, 2), QTime(1, 1, 1)));
}

TEST(ChartData, ReductionGivesEachColumnItsMinimumMaximumFirstAndLast)
{
    // Ten samples a second apart, three columns over [0, 9).
    std::vector<int32_t> t;
    std::vector<float> v;
    const float values[] = {5, 1, 9, 4, 4, 4, 7, 2, 8, 6};
    for (int i = 0; i < 10; ++i) {
        t.push_back(i);
        v.push_back(values[i]);
    }
    const auto cols = ReduceToColumns(t, v, 0, 9, 3);
    ASSERT_EQ(cols.size(), 3u);
    struct Expect {
        float min, max, first, last;
    } want[] = {{1, 9, 5, 9}, {4, 4, 4, 4}, {2, 8, 7, 8}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(cols[c].any);
        EXPECT_EQ(cols[c].min, want[c].min) << c;
        EXPECT_EQ(cols[c].max, want[c].max) << c;
        EXPECT_EQ(cols[c].first, want[c].first) << c;
        EXPECT_EQ(cols[c].last, want[c].last) << c;
    }
    // The sample at the end of the range (t = 9) is outside it.
    EXPECT_EQ(cols[2].lastT, 8);

    // A window inside the data: only its samples count; empty columns stay empty.
    const auto inner = ReduceToColumns(t, v, 6, 16, 10);
    EXPECT_TRUE(inner[0].any);
    EXPECT_EQ(inner[0].min, 7);
    EXPECT_FALSE(inner[5].any);
    // Nothing to reduce to.
    EXPECT_TRUE(ReduceToColumns(t, v, 5, 5, 4)[0].any == false);
    EXPECT_TRUE(ReduceToColumns(t, v, 0, 9, 0).empty());
}

TEST(ChartData, NearestSampleWithinReach)
{
    const std::vector<int32_t> t{0, 60, 120, 600};
    EXPECT_EQ(NearestSample(t, 70, 30), 1);
    EXPECT_EQ(NearestSample(t, 100, 30), 2);
    EXPECT_EQ(NearestSample(t, 300, 100), -1);
    EXPECT_EQ(NearestSample(t, 5000, 10000), 3);
    EXPECT_EQ(NearestSample({}, 0, 100), -1);
}

TEST(ChartData, OutagesRunFromAFailureToTheNextEndMark)
{
    const auto classify = [](const QString& text) {
        if (text == "fail")
            return OutageMark::Start;
        if (text == "back" || text == "exit")
            return OutageMark::End;
        return OutageMark::None;
    };
    auto ev = [](int day, int h, int m, const char* text) {
        return EventRow{QDate(2026, 12, day), QTime(h, m), QString::fromUtf8(text), 12};
    };
    const QDate month(2026, 12, 1);
    const std::vector<EventRow> rows{ev(1, 1, 0, "running"), ev(1, 2, 0, "fail"), ev(1, 2, 5, "fail"),
                                     ev(1, 2, 10, "back"),   ev(1, 3, 0, "back"), ev(3, 0, 0, "fail"),
                                     ev(3, 0, 30, "exit"),   ev(5, 0, 0, "fail")};
    const auto o = FindOutages(rows, month, classify, 5 * 86400);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].from, 2 * 3600);
    EXPECT_EQ(o[0].to, 2 * 3600 + 600);
    EXPECT_EQ(o[1].from, 2 * 86400);
    EXPECT_EQ(o[1].to, 2 * 86400 + 1800);
    // Still on battery: it lasts until now.
    EXPECT_EQ(o[2].from, 4 * 86400);
    EXPECT_EQ(o[2].to, 5 * 86400);
    EXPECT_TRUE(FindOutages(rows, month, nullptr, 0).empty());
}
