/*
 * Exercises the schedule's task-editing helpers directly, without windows. It covers how a stored
 * entry becomes a list row in each language, the rules the date, time and minutes boxes apply to
 * typed text, how an entry string is built, and how the Schedule task list is read from and
 * written back to Power.INI. Each table case names its input in the failure message. The language
 * is set before rows are built, because the row text depends on it.
 */
#include "config/loadconfig.h"
#include "platform/ini.h"
#include "schedule/taskedit.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ups;

TEST(TaskRows, InBothLanguages)
{
    struct Case {
        const char* language;
        const char* entry;
        const char* row;
    };
    // An entry is an action letter, a minutes digit or blank, and a repeat letter, followed by the
    // time and a year-month-day date; for example, "E5B" is a 5-minute self-test, repeated daily.
    const Case cases[] = {
        // 2007-5-18 was a Friday, 2007-5-16 a Wednesday.
        {"E", "E5B 07:30:00 2007-5-18", "07:30:00 2007-5-18 Friday  <<UPS Self Test 5 Mins>> Daily"},
        {"E", "B C 23:00:00 2007-5-16", "23:00:00 2007-5-16 Wednsday  <<Shutdown Operating System and UPS>> Weekly"},
        {"E", "A A 08:00:00 2007-5-20", "08:00:00 2007-5-20 Sunday  <<Turn On UPS>> Once"},
        {"E", "C D 08:00:00 2007-5-19", "08:00:00 2007-5-19 Saturday  <<UPS Self_Test Unit Battery Low>> Monthly"},
        {"E", "D A 08:00:00 2007-5-14", "08:00:00 2007-5-14 Monday  <<UPS Self-Test for 10 Secs>> Once"},
        {"C", "E5B 07:30:00 2007-5-18", "07:30:00 2007-5-18 星期五  <<UPS自我测试 5 分>> 每日"},
        {"C", "B C 23:00:00 2007-5-16", "23:00:00 2007-5-16 星期三  <<关闭操作系统并停止UPS>> 每周"},
        // Codes outside the table add nothing for their part.
        {"E", "X Z 08:00:00 2007-5-15", "08:00:00 2007-5-15 Tuesday "},
        // What cannot be read as an entry shows as it stands.
        {"E", "D A 8:00 2007-5-14", "D A 8:00 2007-5-14"},
        {"E", "D A 08:00:00 14.5.2007", "D A 08:00:00 14.5.2007"},
        {"E", "D A 08:00:00", "D A 08:00:00"},
        {"E", "rubbish", "rubbish"},
    };
    // The language is set again for every case, so a Chinese case does not leak into the English
    // ones that follow it.
    for (const Case& c : cases) {
        test::UseLanguage(c.language);
        EXPECT_EQ(LoadedTaskRow(QString::fromUtf8(c.entry)), QString::fromUtf8(c.row)) << c.entry;
    }
    // A row the task window has just added has one blank fewer before the action.
    test::UseLanguage("E");
    EXPECT_EQ(AddedTaskRow("E5B 07:30:00 2007-5-18"), "07:30:00 2007-5-18 Friday <<UPS Self Test 5 Mins>> Daily");
    // Days count from Sunday: 2007-5-20 is a Sunday and gives 1, and the Saturday before gives 7.
    EXPECT_EQ(DayNumber(QDate(2007, 5, 20)), 1);
    EXPECT_EQ(DayNumber(QDate(2007, 5, 19)), 7);
}

TEST(TaskBoxes, DateBox)
{
    const QDate today(2026, 12, 13);
    struct Case {
        const char* typed;
        int step;
        const char* shown;
    };
    // A step adds that many days, which tests month ends, year ends and the 2024 leap day; any
    // text that does not read as a date falls back to today, whatever the step.
    const Case cases[] = {
        {"2026-12-1", 0, "2026-12-1"},
        {"2026-12-31", 1, "2027-1-1"},
        {"2027-1-1", -1, "2026-12-31"},
        {"2026-3-1", -1, "2026-2-28"},
        {"2024-3-1", -1, "2024-2-29"},
        {"2024-2-28", 1, "2024-2-29"},
        {"2026-1-31", 1, "2026-2-1"},
        // Not a date in the one form: today.
        {"2026-2-30", 0, "2026-12-13"},
        {"2026-12-01x", 0, "2026-12-13"},
        {"13.12.2026", 0, "2026-12-13"},
        {"12/13/2026", 0, "2026-12-13"},
        {"", 0, "2026-12-13"},
        {"", 1, "2026-12-13"},  // the buttons on a box without a date
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        // A zero step tests the rule applied when the box is left, and a nonzero step tests the
        // buttons.
        const QString shown = c.step ? StepDateBox(typed, c.step, today) : DateBoxRule(typed, today);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.typed << " " << c.step;
    }
    // Leading zeros are read, and written without.
    EXPECT_EQ(DateBoxRule("2026-05-07", today), "2026-05-07");
    // The rule keeps the typed text as it is, but stepping rewrites the date from the parsed
    // value, so the leading zeros drop.
    EXPECT_EQ(StepDateBox("2026-05-07", 1, today), "2026-5-8");
}

TEST(TaskBoxes, TimeAndMinutesBoxes)
{
    const QTime now(14, 5, 9);
    struct Case {
        const char* typed;
        const char* shown;
        const char* stored;  // in the entry
    };
    // A valid time with one- or two-digit hours is shown as typed; anything else, such as a
    // single-digit minute or 24 hours, becomes the given now.
    const Case times[] = {
        {"10:30:00", "10:30:00", "10:30:00"},
        {"9:05:03", "9:05:03", "09:05:03"},
        {"9:5:3", "14:05:09", ""},
        {"23:59:59", "23:59:59", "23:59:59"},
        {"24:00:00", "14:05:09", ""},
        {"10:30", "14:05:09", ""},
        {"10:30:000", "14:05:09", ""},
        {"", "14:05:09", ""},
        {"ab:cd:ef", "14:05:09", ""},
        {"10:61:00", "14:05:09", ""},
        {"1:2:345", "14:05:09", ""},
    };
    for (const Case& c : times) {
        const QString shown = TimeBoxRule(QString::fromUtf8(c.typed), now);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.typed;
        // Every shown value, whether typed or the fallback, must pad out to the eight characters
        // an entry's time field takes.
        EXPECT_EQ(TaskTimeText(shown).size(), 8) << c.typed;
        if (*c.stored) {
            EXPECT_EQ(TaskTimeText(shown), QString::fromUtf8(c.stored)) << c.typed;
        }
    }

    // The minutes round half to even (2.5 gives 2, 3.5 gives 4), then clamp to 1 through 9;
    // unreadable text, and exponent forms like "1e2", give 1.
    const std::pair<const char*, const char*> minutes[] = {
        {"5", "5"},   {"12", "9"}, {"2.5", "2"}, {"3.5", "4"}, {"007", "7"}, {"+3", "3"},  {"98.4", "9"}, {"99", "9"},
        {"150", "9"}, {"", "1"},   {"x", "1"},   {"0", "1"},   {"-4", "1"},  {"0.4", "1"}, {"1e2", "1"},
    };
    for (const auto& [typed, shown] : minutes)
        EXPECT_EQ(MinutesBoxRule(QString::fromUtf8(typed)), QString::fromUtf8(shown)) << typed;
}

TEST(TaskBoxes, EntriesAlwaysFitTheirPositions)
{
    // The minutes are clamped into the single digit (12 gives 9, and 0 or -3 give 1), and the time
    // gains its leading zero; an action other than E puts a blank in the minutes position.
    EXPECT_EQ(MakeTaskEntry('E', 12, 'B', "7:30:00", "2007-5-18"), "E9B 07:30:00 2007-5-18");
    EXPECT_EQ(MakeTaskEntry('E', 0, 'A', "07:30:00", "2007-5-18"), "E1A 07:30:00 2007-5-18");
    EXPECT_EQ(MakeTaskEntry('E', -3, 'A', "07:30:00", "2007-5-18"), "E1A 07:30:00 2007-5-18");
    EXPECT_EQ(MakeTaskEntry('B', 5, 'C', "23:00:00", "2007-5-18"), "B C 23:00:00 2007-5-18");
}

TEST(TaskList, StoredWithoutGapsAndUnchangedKeysKeepTheirLines)
{
    test::TempProgramFolder pf;
    const QByteArray start = "[Config]\nLanguage=English\n[Schedule]\nTask0 = D A 10:00:00 2026-12-1\n"
                             "Task1=bad\nTask2=E5B 07:30:00 2026-12-1\nTask4=B A 09:00:00 2026-12-1\n";
    pf.writeFile("Power.INI", start);
    // The list ends at the first missing key; bad entries are kept.
    const QStringList tasks = ReadTaskList();
    EXPECT_EQ(tasks, (QStringList{"D A 10:00:00 2026-12-1", "bad", "E5B 07:30:00 2026-12-1"}));
    // Saving an unchanged list must leave the file byte for byte as it was, including the spacing
    // in "Task0 = ".
    ASSERT_TRUE(SaveTaskList(tasks, tasks.size()));
    QFile f(pf.file("Power.INI"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), start);
    f.close();

    // One more entry takes Task3; the key after it goes, so that Task4 (past
    // the gap, never read) does not join the list.
    ASSERT_TRUE(SaveTaskList(tasks + QStringList{"A A 06:00:00 2026-12-2"}, tasks.size()));
    EXPECT_EQ(ReadTaskList(), tasks + QStringList{"A A 06:00:00 2026-12-2"});
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Schedule", "Task4", "NULL"), "NULL");

    // An empty save removes the Schedule keys but leaves the Config section untouched.
    ASSERT_TRUE(SaveTaskList({}, 4));
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Schedule", "Task0", "NULL"), "NULL");
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Config", "Language", ""), "English");
}
