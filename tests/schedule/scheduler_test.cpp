#include "link/status.h"
#include "support/settingsaid.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "schedule/scheduler.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// 2007-5-18 was a Friday.
const QDate kToday(2007, 5, 18);

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ups::test::SetModelKey("BACKUP");
        at(kToday, "09:00:00");
    }

    static void at(const QDate& d, const char* time)
    {
        clock::setFixed(QDateTime(d, QTime::fromString(QString::fromLatin1(time), "hh:mm:ss")));
    }
    void tasks(const QStringList& entries)
    {
        QFile::remove(pf.file("Power.INI"));
        for (int i = 0; i < entries.size(); ++i)
            if (!entries[i].isNull())
                ini::Write(pf.file("Power.INI"), "Schedule", QStringLiteral("Task%1").arg(i), entries[i]);
    }

    // What the poll cycle does about the schedule.
    // True when a shutdown task ran.
    static bool cycle() { return (TaskDue() || NewScheduleDay()) && RunDueTask(PublishedUps()); }

    test::TempProgramFolder pf;
};

}  // namespace

TEST_F(Scheduler, WhichEntriesComeUpToday)
{
    struct Case {
        const char* entry;
        bool chosen;
    };
    const Case cases[] = {
        {"D A 10:00:00 2007-5-18", true},   // once, today, later
        {"D A 08:59:59 2007-5-18", false},  // once, today, already past
        {"D A 09:00:00 2007-5-18", false},  // not strictly later than now
        {"D A 10:00:00 2007-5-17", false},  // once, yesterday
        {"D B 10:00:00 2007-5-1", true},    // daily
        {"D B 10:00:00 2007-5-19", false},  // daily, starts tomorrow
        {"D C 10:00:00 2007-5-11", true},   // weekly, a Friday
        {"D C 10:00:00 2007-5-17", false},  // weekly, a Thursday
        {"D D 10:00:00 2006-5-18", true},   // monthly: the anniversary
        {"D D 10:00:00 2007-4-18", true},   // monthly: every month
        {"D D 10:00:00 2007-4-17", false},  // monthly: another day
        {"D B 10:00:00 2007-05-18", true},  // leading zeros still read
        {"D B 10:00", false},               // too short
        {"D B 25:00:00 2007-5-1", false},   // bad time
        {"D B 10-00-00 2007-5-1", false},   // bad time
        {"D B 10:00:00 2007-13-1", false},  // bad date
        {"D B 10:00:00 2007-5-1x", false},  // bad date
        {"D B 10:00:00 ", false},           // no date
    };
    for (const Case& c : cases) {
        const ScheduleState fresh;
        tasks({c.entry});
        LoadSchedule();
        EXPECT_EQ(TaskDue(), c.chosen) << c.entry;
        EXPECT_EQ(NextTaskTime(), c.chosen ? QString("10:00:00") : QString("23:59:59 ")) << c.entry;
    }
}

TEST_F(Scheduler, ScanTakesTheEarliestFirstAndStopsAtTheFirstGap)
{
    tasks({});
    LoadSchedule();
    EXPECT_FALSE(TaskDue());
    EXPECT_EQ(NextTaskTime(), "23:59:59 ");

    tasks({"D B 12:00:00 2007-5-1", "D B 1", "D B 11:00:00 2007-5-1", QString(), "D B 09:30:00 2007-5-1"});
    LoadSchedule();
    EXPECT_EQ(NextTask(), "D B 11:00:00 2007-5-1");  // past the unreadable entry, not past the gap
}

TEST_F(Scheduler, RunsAfterItsSecondWithTheModelsCommand)
{
    struct Case {
        const char* model;
        const char* entry;
        const char* command;  // "" none queued
    };
    const Case cases[] = {
        {"BACKUP", "C A 10:00:00 2007-5-18", "TL"},   {"BACKUP", "D A 10:00:00 2007-5-18", "T"},
        {"BACKUP", "E5A 10:00:00 2007-5-18", "T05"},  {"Smart-UPS", "C A 10:00:00 2007-5-18", "U"},
        {"SMART UPS", "D A 10:00:00 2007-5-18", "W"}, {"ON LINE", "C A 10:00:00 2007-5-18", ""},
        {"VESPERA", "E5A 10:00:00 2007-5-18", ""},    {"BACKUP", "A A 10:00:00 2007-5-18", ""},
        {"BACKUP", "ExA 10:00:00 2007-5-18", ""},  // no minutes digit
    };
    for (const Case& c : cases) {
        const ScheduleState fresh;
        ups::test::SetModelKey(c.model);
        Ups().io.PendingCommand = "Q";  // a waiting diagnostics command
        tasks({c.entry});
        at(kToday, "09:00:00");
        LoadSchedule();
        ASSERT_TRUE(TaskDue()) << c.entry;
        at(kToday, "10:00:00");
        EXPECT_FALSE(RunDueTask(PublishedUps())) << c.entry;
        EXPECT_TRUE(TaskDue()) << c.entry;
        EXPECT_EQ(Ups().io.PendingCommand, "Q") << c.entry;
        at(kToday, "10:00:01");
        EXPECT_FALSE(RunDueTask(PublishedUps())) << c.entry;  // no shutdown
        EXPECT_FALSE(TaskDue()) << c.entry;
        EXPECT_EQ(LastTask(), c.entry);
        EXPECT_EQ(Ups().io.PendingCommand, QString(*c.command ? c.command : "Q")) << c.model << " " << c.entry;
    }
}

TEST_F(Scheduler, ShutdownTaskSetsTheFlagAndQueuesNothing)
{
    tasks({"B D 10:00:00 2006-5-18"});
    LoadSchedule();
    at(kToday, "10:00:05");
    EXPECT_TRUE(RunDueTask(PublishedUps()));
    EXPECT_EQ(Ups().io.PendingCommand, "");
}

TEST_F(Scheduler, EqualTimesRunOnePerCycleInKeyOrder)
{
    tasks({"C B 10:00:00 2007-5-1", "D B 10:00:00 2007-5-1", "E1B 10:00:00 2007-5-1", "C B 10:00:01 2007-5-1"});
    LoadSchedule();
    EXPECT_EQ(NextTask(), "C B 10:00:00 2007-5-1");
    at(kToday, "10:00:02");  // the cycle came late: everything is past
    QStringList sent;
    for (int i = 0; i < 6; ++i) {
        cycle();
        if (!Ups().io.PendingCommand.isEmpty())
            sent << Ups().io.PendingCommand;
        Ups().io.PendingCommand.clear();
    }
    EXPECT_EQ(sent, QStringList({"TL", "T", "T01", "TL"}));
    EXPECT_FALSE(TaskDue());
    EXPECT_EQ(NextTask(), "C B 10:00:01 2007-5-1");  // kept when nothing is left
}

TEST_F(Scheduler, TheLastSecondOfTheDayRunsAndTheNewDayIsScanned)
{
    tasks({"C B 23:59:59 2007-5-1", "D B 23:59:59 2007-5-1", "E2B 00:00:00 2007-5-1"});
    at(kToday, "23:00:00");
    LoadSchedule();
    ASSERT_TRUE(TaskDue());
    EXPECT_EQ(NextTaskTime(), "23:59:59");
    at(kToday, "23:59:59");
    cycle();
    EXPECT_EQ(Ups().io.PendingCommand, "");
    QStringList sent;
    at(kToday.addDays(1), "00:00:00");
    for (int i = 0; i < 3; ++i) {
        cycle();
        sent << Ups().io.PendingCommand;
        Ups().io.PendingCommand.clear();
    }
    EXPECT_EQ(sent, QStringList({"TL", "T", ""}));  // the new day's midnight task is not past yet
    EXPECT_EQ(NextTask(), "E2B 00:00:00 2007-5-1");
    at(kToday.addDays(1), "00:00:01");
    cycle();
    EXPECT_EQ(Ups().io.PendingCommand, "T02");
}

TEST_F(Scheduler, PollsEveryHalfSecondRunATaskAndANewDayOnTime)
{
    // Between checks of local time the polls look only at the UTC clock:
    // a task's second and midnight must still be met by the first poll
    // past them, and a clock set back is seen at once.
    tasks({"C B 23:59:30 2007-5-1", "D B 00:00:00 2007-5-1"});
    at(kToday, "23:58:00");
    LoadSchedule();
    ASSERT_TRUE(TaskDue());
    QStringList sent;
    for (int i = 0; i <= 240; ++i) {  // two minutes, to 00:00:00 of the next day
        cycle();
        if (!Ups().io.PendingCommand.isEmpty())
            sent << clock::now().toString("hh:mm:ss.zzz ") + Ups().io.PendingCommand;
        Ups().io.PendingCommand.clear();
        clock::advanceMs(500);
    }
    EXPECT_EQ(sent, QStringList({"23:59:31.000 TL"}));
    EXPECT_EQ(NextTask(), "D B 00:00:00 2007-5-1");  // the new day was scanned at midnight
    cycle();                                         // 00:00:00.500: not past yet
    EXPECT_EQ(Ups().io.PendingCommand, "");
    clock::advanceMs(500);
    cycle();
    EXPECT_EQ(Ups().io.PendingCommand, "T");
    Ups().io.PendingCommand.clear();

    // The clock set back a day while the polls wait quietly: seen at once.
    tasks({"C B 23:59:30 2007-5-1"});
    at(kToday, "23:59:00");
    LoadSchedule();
    cycle();  // nothing can happen before 23:59:31
    ASSERT_TRUE(TaskDue());
    at(kToday.addDays(-1), "23:59:40");
    cycle();
    EXPECT_FALSE(TaskDue());  // that day's task is past: scanned again
}

TEST_F(Scheduler, DailyTasksRunEveryDayOfALongRun)
{
    tasks({"D B 03:00:00 2007-5-1", "C A 05:00:00 2007-5-20"});
    at(kToday, "12:00:00");
    LoadSchedule();
    EXPECT_FALSE(TaskDue());
    QStringList sent;
    // Two cycles a minute for two weeks would be slow; every 20 minutes is
    // enough to pass each task's second.
    for (QDateTime t(kToday, QTime(12, 0)); t < QDateTime(kToday.addDays(14), QTime(0, 0)); t = t.addSecs(1200)) {
        clock::setFixed(t);
        cycle();
        cycle();
        if (!Ups().io.PendingCommand.isEmpty())
            sent << t.toString("M-d hh:mm") + " " + Ups().io.PendingCommand;
        Ups().io.PendingCommand.clear();
    }
    ASSERT_EQ(sent.size(), 14);  // daily 13 times, the once-task on its day
    EXPECT_EQ(sent.first(), "5-19 03:20 T");
    EXPECT_EQ(sent[2], "5-20 05:20 TL");
    EXPECT_EQ(sent.last(), "5-31 03:20 T");
}

TEST_F(Scheduler, MonthlyTasksComeUpEveryMonthOnTheLastDayWhenTheMonthIsShort)
{
    struct Case {
        const char* start;
        QDate day;
        bool chosen;
    } cases[] = {
        {"2007-5-18", {2007, 6, 18}, true}, {"2007-5-18", {2008, 5, 18}, true},  {"2007-5-18", {2007, 6, 17}, false},
        {"2007-1-31", {2007, 2, 28}, true}, {"2007-1-31", {2007, 2, 27}, false}, {"2007-1-29", {2008, 2, 29}, true},
        {"2007-1-30", {2008, 2, 29}, true}, {"2007-1-29", {2007, 2, 28}, true},  {"2007-1-31", {2007, 4, 30}, true},
        {"2007-1-30", {2007, 3, 30}, true}, {"2007-1-30", {2007, 3, 31}, false}, {"2007-1-31", {2007, 3, 31}, true},
        {"2007-1-28", {2007, 2, 28}, true}, {"2007-3-31", {2007, 2, 28}, false},  // not started yet
    };
    for (const Case& c : cases) {
        const ScheduleState fresh;
        tasks({QStringLiteral("D D 10:00:00 ") + c.start});
        at(c.day, "09:00:00");
        LoadSchedule();
        EXPECT_EQ(TaskDue(), c.chosen) << c.start << " on " << c.day.toString("yyyy-M-d").toStdString();
    }

    // Across month ends without a restart: 31 Jan, 28 Feb, 31 Mar.
    tasks({"D D 10:00:00 2007-1-31"});
    at(QDate(2007, 1, 31), "11:00:00");
    LoadSchedule();
    QStringList days;
    for (QDate d(2007, 2, 1); d <= QDate(2007, 4, 1); d = d.addDays(1)) {
        for (const char* t : {"00:00:00", "10:00:01"}) {
            at(d, t);
            cycle();
            if (!Ups().io.PendingCommand.isEmpty())
                days << d.toString("M-d");
            Ups().io.PendingCommand.clear();
        }
    }
    EXPECT_EQ(days, QStringList({"2-28", "3-31"}));
}

TEST_F(Scheduler, TasksMissedWhileTheComputerSleptDoNotRunOnWaking)
{
    tasks({"D B 10:00:00 2007-5-1", "B B 12:00:00 2007-5-1", "C B 15:00:00 2007-5-1"});
    LoadSchedule();
    at(kToday, "16:00:00");  // asleep from 09:00
    EXPECT_FALSE(cycle());
    EXPECT_EQ(Ups().io.PendingCommand, "T");  // the one chosen before the sleep runs late, as ever
    Ups().io.PendingCommand.clear();
    EXPECT_FALSE(cycle());
    EXPECT_FALSE(cycle());
    EXPECT_EQ(Ups().io.PendingCommand, "");

    // Asleep over midnight: the early tasks of the new day are past too.
    at(kToday.addDays(1), "16:00:00");
    EXPECT_FALSE(cycle());
    EXPECT_FALSE(cycle());
    EXPECT_EQ(Ups().io.PendingCommand, "");
    EXPECT_FALSE(TaskDue());
}

TEST_F(Scheduler, TheTaskThatRanLastIsNotRepeatedWhenChosenAgain)
{
    tasks({"C B 10:00:00 2007-5-1"});
    LoadSchedule();
    at(kToday, "10:00:01");
    RunDueTask(PublishedUps());
    EXPECT_EQ(Ups().io.PendingCommand, "TL");
    Ups().io.PendingCommand.clear();

    at(kToday, "09:59:00");  // the editor's OK scans again while the entry is still ahead
    LoadSchedule();
    ASSERT_TRUE(TaskDue());
    at(kToday, "10:00:01");
    RunDueTask(PublishedUps());
    EXPECT_EQ(Ups().io.PendingCommand, "");
    EXPECT_FALSE(TaskDue());
}

TEST(TaskDate, OneFormForEditorAndEngine)
{
    EXPECT_EQ(TaskDateText(QDate(2007, 5, 18)), "2007-5-18");
    EXPECT_EQ(TaskDateText(QDate(2012, 11, 3)), "2012-11-3");
    EXPECT_EQ(ParseTaskDate("2007-5-18"), QDate(2007, 5, 18));
    for (const char* bad : {"", "2007-5", "2007/5/18", "2007-2-30", "-5-18", "2007-5-18 ", "2007--18"})
        EXPECT_FALSE(ParseTaskDate(bad).isValid()) << bad;
}
