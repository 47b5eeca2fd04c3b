#include "config/loadconfig.h"
#include "platform/clock.h"
#include "records/outages.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// The log keeps each text in the language current when it was logged.
OutageEvent classify(const QString& t)
{
    if (t == "fail" || t == "市电中断")
        return OutageEvent::Failure;
    if (t == "back" || t == "市电正常")
        return OutageEvent::Restored;
    if (t == "low")
        return OutageEvent::LowBattery;
    if (t == "exit")
        return OutageEvent::MonitorExit;
    if (t == "start")
        return OutageEvent::MonitorStart;
    if (t == "withheld")
        return OutageEvent::PowerOffFailed;
    if (t == "resumed")
        return OutageEvent::MonitorResumed;
    return OutageEvent::None;
}

EventRow row(const char* when, const char* text)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
    return {t.date(), t.time(), QString::fromUtf8(text), t.date().month()};
}

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

}  // namespace

TEST(Outages, EachEndingAndTheTotalsPerMonthAndSinceTheFirstLog)
{
    const std::vector<EventRow> rows{
        row("2026-01-03T08:00:00", "start"),
        row("2026-01-03T10:00:00", "fail"),
        row("2026-01-03T10:01:00", "fail"),  // said again while out: still one
        row("2026-01-03T10:05:00", "back"),
        row("2026-01-04T09:00:00", "back"),  // no failure open: nothing
        // Low battery, then the shutdown sequence's exit entry.
        row("2026-01-31T23:50:00", "市电中断"),
        row("2026-01-31T23:58:00", "low"),
        row("2026-02-01T00:12:00", "exit"),
        // The power ran out under the monitor: its next entry is a start.
        row("2026-02-10T01:00:00", "fail"),
        row("2026-02-10T01:30:00", "low"),
        row("2026-02-10T01:31:00", "other"),
        row("2026-02-10T07:00:00", "start"),
        // Still out at the last entry.
        row("2026-03-10T11:00:00", "fail"),
    };
    const OutageHistory h = SummariseOutages(rows, classify, kNow, QDateTime(QDate(2026, 3, 9), QTime(18, 0)));
    EXPECT_EQ(h.firstLog, QDate(2026, 1, 3));
    ASSERT_EQ(h.months.size(), 3u);
    // The January outage that ended in February counts in January.
    EXPECT_EQ(h.months[0].month, QDate(2026, 1, 1));
    EXPECT_EQ(h.months[0].totals.failures, 2);
    EXPECT_EQ(h.months[0].totals.seconds, 300 + 22 * 60);
    EXPECT_EQ(h.months[0].totals.longest, 22 * 60);
    EXPECT_EQ(h.months[1].totals.failures, 1);
    EXPECT_EQ(h.months[1].totals.seconds, 31 * 60);  // to its last entry
    EXPECT_EQ(h.months[2].totals.failures, 1);
    EXPECT_EQ(h.all.failures, 4);
    EXPECT_EQ(h.all.longest, 60 * 60);
    ASSERT_TRUE(h.last);
    EXPECT_EQ(h.last->end, OutageEnd::Ongoing);
    EXPECT_EQ(h.last->seconds(), 3600);
    // Only the last night's entries, newest first.
    ASSERT_EQ(h.recent.size(), 1u);
    EXPECT_EQ(h.recent[0].text, "fail");

    const OutageHistory before = SummariseOutages({rows.begin(), rows.end() - 1}, classify, kNow, kNow);
    ASSERT_TRUE(before.last);
    EXPECT_EQ(before.last->end, OutageEnd::LowBattery);
    const OutageHistory jan = SummariseOutages({rows.begin(), rows.begin() + 8}, classify, kNow, kNow);
    EXPECT_EQ(jan.last->end, OutageEnd::Shutdown);
    EXPECT_TRUE(jan.last->lowBattery);
    const OutageHistory first = SummariseOutages({rows.begin(), rows.begin() + 4}, classify, kNow, kNow);
    EXPECT_EQ(first.last->end, OutageEnd::Restored);
    EXPECT_FALSE(SummariseOutages({}, classify, kNow, kNow).last);
}

// An exit entry followed by "monitoring resumed" was a power-off that
// failed: the outage goes on, and is not "shut down" whatever ends it.
TEST(Outages, FailedPowerOffIsNoShutdown)
{
    struct Case {
        std::vector<EventRow> rows;
        OutageEnd end;
        qint64 seconds;
    } cases[] = {
        {{row("2026-03-01T10:00:00", "fail"), row("2026-03-01T10:05:00", "exit"), row("2026-03-01T10:05:01", "other"),
          row("2026-03-01T10:05:02", "resumed"), row("2026-03-01T10:30:00", "back")},
         OutageEnd::PowerOffFailed,
         30 * 60},
        {{row("2026-03-01T10:00:00", "fail"), row("2026-03-01T10:05:00", "withheld")},
         OutageEnd::PowerOffFailed,
         kNow.toSecsSinceEpoch() - QDateTime(QDate(2026, 3, 1), QTime(10, 0)).toSecsSinceEpoch()},
        // Tried again by a person, and this time the machine went down.
        {{row("2026-03-01T10:00:00", "fail"), row("2026-03-01T10:05:00", "exit"), row("2026-03-01T10:05:02", "resumed"),
          row("2026-03-01T10:09:00", "exit")},
         OutageEnd::Shutdown,
         9 * 60},
        // A resumed entry after a later, unrelated exit reopens nothing.
        {{row("2026-03-01T10:00:00", "fail"), row("2026-03-01T10:05:00", "exit"), row("2026-03-02T08:00:00", "start"),
          row("2026-03-02T09:00:00", "exit"), row("2026-03-02T09:00:01", "resumed")},
         OutageEnd::Shutdown,
         5 * 60},
    };
    for (const Case& c : cases) {
        const OutageHistory h = SummariseOutages(c.rows, classify, kNow, kNow);
        ASSERT_TRUE(h.last);
        EXPECT_EQ(h.last->end, c.end) << c.rows.back().text.toStdString();
        EXPECT_EQ(h.last->seconds(), c.seconds) << c.rows.back().text.toStdString();
        EXPECT_EQ(h.all.failures, 1);
    }
}

TEST(Outages, ReadFromEveryMonthFileOfTheDataFolder)
{
    test::TempProgramFolder pf;
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::setFixed(QDateTime(QDate(2025, 12, 31), QTime(23, 59)));
    ASSERT_TRUE(LogEvent("fail"));
    clock::setFixed(QDateTime(QDate(2026, 1, 1), QTime(0, 4)));
    ASSERT_TRUE(LogEvent("back"));
    ASSERT_TRUE(LogEvent("fail"));
    pf.writeFile("data/ups202613.mdb", "not a month");  // no such month: left alone
    pf.writeFile("data/notes.txt", "x");
    const RecordsState fresh;

    EXPECT_EQ(MonthFilesOnDisk(), (std::vector<QDate>{QDate(2025, 12, 1), QDate(2026, 1, 1)}));
    const OutageHistory h = ReadOutageHistory(classify, clock::now().addSecs(60), clock::now());
    EXPECT_EQ(h.all.failures, 2);
    EXPECT_EQ(h.months[0].totals.seconds, 5 * 60);
    EXPECT_EQ(h.last->end, OutageEnd::Ongoing);
}

TEST(Outages, CsvQuotesWhatNeedsItAndDisarmsFormulas)
{
    struct Case {
        QStringList fields;
        QString line;
    } cases[] = {
        {{"2026-01-03", "10:00:00", "Utility Power Normal!"}, "2026-01-03,10:00:00,Utility Power Normal!\r\n"},
        {{"a,b", "say \"hi\"", "two\nlines"}, "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n"},
        {{"=HYPERLINK(\"x\")", "+1+1", "@SUM(A1)", "-5.5", "FSD set by =a"},
         "\"'=HYPERLINK(\"\"x\"\")\",'+1+1,'@SUM(A1),-5.5,FSD set by =a\r\n"},
        {{"市电中断", ""}, "市电中断,\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvLine(c.fields), c.line);
}
