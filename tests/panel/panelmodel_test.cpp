/*
 * Exercises the text side of the panel: battery and value texts, the running minimum and maximum
 * table, the two event rows, the slow-refresh ticker, the footer, the log warning and the tray
 * tip. Most tests change the shared Ups() state, and the panel sees nothing of it until publish()
 * hands it a snapshot. Each test sets the model key, language, fixed clock and temporary program
 * folder through the support helpers. Whether a data folder holding ups.mdb exists decides whether
 * LogEvent can write.
 */
#include "link/status.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "config/loadconfig.h"
#include "panel/panelmodel.h"
#include "protect/events.h"
#include "protect/runtime.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/trouble.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace ups;

// BACKUP and ON LINE derive the charge from BattVolt and hold it within 0..100, so 14.4 V still
// shows 100. For ON LINE, 1.96 V, midway between 1.67 and 2.25, shows 50. VESPERA shows BattCharge
// as it stands.
TEST(PanelModel, BatteryChargeDerivedFromVoltage)
{
    struct Case {
        const char* model;
        float volts;
        float charge;
        const char* text;
    } cases[] = {
        {"BACKUP", 13.8f, 0, "100"}, {"BACKUP", 12.15f, 0, "50"}, {"BACKUP", 11.0f, 0, "0"},
        {"BACKUP", 11.1f, 0, "18"},  {"BACKUP", 14.4f, 0, "100"}, {"ON LINE", 2.25f, 0, "100"},
        {"ON LINE", 1.67f, 0, "0"},  {"ON LINE", 1.96f, 0, "50"}, {"VESPERA", 13.8f, 87.5f, "87.5"},
        {"Smart-UPS", 0, 0, "0"},
    };
    for (const Case& c : cases) {
        UpsStatusRec s;
        ups::test::SetModelKey(c.model);
        s.BattVolt = c.volts;
        s.BattCharge = c.charge;
        EXPECT_EQ(BatteryText(s), c.text) << c.model << " " << c.volts;
    }
}

TEST(PanelModel, ValueTextIsTheShortestForm)
{
    const QString dp = QLocale::system().decimalPoint();
    EXPECT_EQ(ValueText(220), "220");
    EXPECT_EQ(ValueText(49.9f), "49" + dp + "9");
    EXPECT_EQ(ValueText(0), "0");
    EXPECT_EQ(ValueText(-0.0f), "0");
    EXPECT_EQ(ValueText(1234567), "1234567");  // no group separator
    // The text parses back to exactly the float's value, so the shortest form loses no digits.
    EXPECT_EQ(ReadingNumber(ValueText(49.9f)), static_cast<double>(49.9f));
}

TEST(PanelModel, MinMaxFollowAfterTheFourthRefreshAndRestartOnZero)
{
    ReadingTable t;
    auto feed = [&](const char* v) {
        ReadingTexts r;
        r.fill(v);
        t.update(r);
    };
    feed("220");
    feed("230");
    feed("210");  // three refreshes: both follow the current value
    EXPECT_EQ(t.Max[0], "210");
    EXPECT_EQ(t.Min[0], "210");
    // From the fourth refresh on, each end moves only when a reading goes past it.
    feed("225");
    EXPECT_EQ(t.Max[0], "225");
    EXPECT_EQ(t.Min[0], "210");
    feed("205");
    EXPECT_EQ(t.Max[0], "225");
    EXPECT_EQ(t.Min[0], "205");
    feed("99.5");  // compared as numbers, not as text
    EXPECT_EQ(t.Min[0], "99.5");
    EXPECT_EQ(t.Max[0], "225");
    const int32_t count = t.SampleCount[0];
    feed("99.5");  // the same again: counted, both ends kept
    EXPECT_EQ(t.SampleCount[0], count + 1);
    EXPECT_EQ(t.Min[0], "99.5");
    EXPECT_EQ(t.Max[0], "225");

    feed("0");  // the link is lost: everything restarts from zero
    EXPECT_EQ(t.Now[0], "0");
    EXPECT_EQ(t.Max[0], "0");
    EXPECT_EQ(t.Min[0], "0");
    EXPECT_EQ(t.SampleCount[0], 0);
    // After the reset the three-refresh warm-up starts again, so 222 rather than 220 is the
    // minimum until 219 arrives.
    feed("220");
    feed("221");
    feed("222");
    EXPECT_EQ(t.Min[0], "222");
    feed("219");
    EXPECT_EQ(t.Min[0], "219");
    EXPECT_EQ(t.Max[0], "222");
}

TEST(PanelModel, EventRowsKeepTheTwoLatest)
{
    const auto fresh = test::MakeFolderObjects();  // no month file: the entries stay in memory
    EventRows rows;
    const QDateTime at(QDate(2024, 3, 5), QTime(8, 9, 10));
    // take reports false while nothing new has been noted since the last look.
    EXPECT_FALSE(rows.take(at));
    NoteEventForPanel("first");
    EXPECT_TRUE(rows.take(at));
    // Taking the entry empties LastEventText. A single entry goes to row1 and leaves row0 empty,
    // laid out as date, two spaces, time, five spaces, then the text.
    EXPECT_TRUE(LastEventText().isEmpty());
    EXPECT_EQ(rows.row0, "");
    EXPECT_EQ(rows.row1, SystemDateText(at.date()) + "  " + SystemTimeText(at.time()) + "     first");
    NoteEventForPanel("second");
    rows.take(at);
    NoteEventForPanel("third");
    rows.take(at);
    EXPECT_TRUE(rows.row0.endsWith("     second"));
    EXPECT_TRUE(rows.row1.endsWith("     third"));

    // Two entries logged between two looks (one pass, two changes): both rows.
    LogEvent("fourth");
    LogEvent("fifth");
    EXPECT_TRUE(rows.take(at));
    EXPECT_TRUE(rows.row0.endsWith("     fourth"));
    EXPECT_TRUE(rows.row1.endsWith("     fifth"));
    // The previous take consumed both entries, so nothing is new.
    EXPECT_FALSE(rows.take(at));
}

TEST(PanelModel, SlowRefreshOnEveryEleventhTick)
{
    PanelTicker t;
    QList<int> slow;
    for (int i = 1; i <= 33; ++i)
        if (t.tick())
            slow << i;
    // tick returns true on each eleventh call, counting from the first.
    EXPECT_EQ(slow, (QList<int>{11, 22, 33}));
}

TEST(PanelModel, FooterShowsMajorMinorRevision)
{
    EXPECT_EQ(FooterText("3.1.0.2"), "KORVEN 3.1.2");
    EXPECT_EQ(FooterText("1.0.0"), "KORVEN 1.0.0");
    EXPECT_EQ(FooterText("2.05.3"), "KORVEN 2.5.3");
}

TEST(PanelModel, WarningWhileTheLogsCannotBeWritten)
{
    test::TempProgramFolder pf;  // no data folder yet
    QStringList said;
    trouble::CaptureTo(&said);
    clock::setFixed(QDateTime(QDate(2007, 5, 3), QTime(8, 0)));
    test::UseLanguage("E");
    EXPECT_TRUE(LogWarningText().isEmpty());

    // With no data folder the entry cannot be written, so LogEvent fails and the warning appears,
    // placed before the footer with three spaces.
    EXPECT_FALSE(LogEvent("lost"));
    EXPECT_EQ(LogWarningText(), "Attention! The logs cannot be written!");
    EXPECT_EQ(FooterText("3.1.0.2"), "Attention! The logs cannot be written!   KORVEN 3.1.2");
    test::UseLanguage("C");
    EXPECT_EQ(LogWarningText(), QString::fromUtf8("注意！记录无法写入！"));

    // Copying the shipped database into a new data folder lets the held entries be written again,
    // as the checks after the retry show.
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::advanceSeconds(30);
    RetryHeldEntries();  // as the host does after a poll
    EXPECT_TRUE(LogEvent("back"));
    EXPECT_TRUE(LogWarningText().isEmpty());
    EXPECT_EQ(FooterText("3.1.0.2"), "KORVEN 3.1.2");
    trouble::CaptureTo(nullptr);
}

TEST(PanelModel, TrayTipSaysStateAndKeyReadingsInTheLanguage)
{
    const auto fresh = test::MakeFolderObjects();
    test::TempProgramFolder pf;  // no logs, so no last outage
    ups::test::SetModelKey("BACKUP");
    Ups().status.InVolt = 221;
    Ups().status.LoadPct = 36;
    Ups().publish();
    Ups().status.BattVolt = 12.15f;  // the charge as the panel derives it
    Ups().flags.CommOk = Ups().flags.OutputOn = Ups().flags.UtilityOk = kTrue;
    Ups().publish();
    struct Case {
        const char* language;
        QStringList warnings;
        const char* tip;
    } cases[] = {
        {"E", {}, "Utility Power Normal!\nUtility: 221 V\nBattery: 50 %\nLoad: 36 %\nRuntime: —"},
        {"C", {}, "市电正常\n市电：221 V\n电池：50 %\n负载：36 %\n剩余时间：—"},
        {"E",
         {"first warning", "second"},
         "Utility Power Normal!\nUtility: 221 V\nBattery: 50 %\nLoad: 36 %\n"
         "Runtime: —\nfirst warning\nsecond"},
    };
    for (const Case& c : cases) {
        test::UseLanguage(c.language);
        // The tip is the state line, then the utility, battery, load and runtime lines, then each
        // warning on a line of its own. On BACKUP the battery line is derived from 12.15 V as 50
        // %, and runtime shows a dash while no estimate exists.
        EXPECT_EQ(TrayTipText(StateLine(QString()), c.warnings), QString::fromUtf8(c.tip)) << c.language;
    }

    // A runtime known from the datasheet: 600 s at full load, 36 % load.
    RuntimeEstimator::Settings rs;
    rs.datasheet = RuntimeModel{600, 1};
    Runtime().setSettings(rs);
    // At 36 % load the expected 28 min fits 600 s / 0.36 ≈ 1667 s, rounded to minutes.
    Runtime().observe(0, QDateTime(), false, 36, false);
    test::UseLanguage("E");
    EXPECT_TRUE(TrayTipText(StateLine(QString())).endsWith("\nLoad: 36 %\nRuntime: 28 min"));

    // Without a link the readings are zeros: only the state line is shown.
    Ups().flags.CommOk = kFalse;
    Ups().publish();
    EXPECT_EQ(TrayTipText(StateLine(QString()), {"w"}), "Communications Failure With UPS!\nw");
}

TEST(PanelModel, TrayTipSaysTheLastOutageOfTheseTwoMonths)
{
    test::TempProgramFolder pf;
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    test::UseLanguage("E");
    // The outage starts 90 s before the month ends and is restored 3 minutes into the next, so its
    // two entries fall in different months.
    clock::setFixed(QDateTime(QDate(2026, 11, 30), QTime(23, 58, 30)));
    EXPECT_EQ(LastOutageTipLine(), QString());
    ASSERT_TRUE(LogEvent(EventTextIn(event::UtilityFailure, true)));  // logged in Chinese
    clock::setFixed(QDateTime(QDate(2026, 12, 1), QTime(0, 3, 0)));
    ASSERT_TRUE(LogEvent(EventTextIn(event::UtilityNormal, false)));
    // The failure logged in Chinese is still recognised, and the line comes out in English. From
    // 23:58:30 to 00:03:00 is 4 min 30 s.
    EXPECT_EQ(LastOutageTipLine(), "Last outage: 2026-11-30 23:58, 4 min 30 s, restored");
    Ups().flags.CommOk = kFalse;
    Ups().publish();
    // With the link lost, the tip is the given state line followed by the last outage line.
    EXPECT_EQ(TrayTipText("x"), "x\nLast outage: 2026-11-30 23:58, 4 min 30 s, restored");
}

// The panel shows the last snapshot it was given: a reading committed but not
// yet published, or a port test's UPS, changes nothing on it.
TEST(PanelModel, ShowsOnlyTheSnapshotItWasGiven)
{
    test::TempProgramFolder pf;
    test::SetModelKey("VESPERA");
    Ups().status.InVolt = 221;
    Ups().flags.CommOk = Ups().flags.OutputOn = Ups().flags.UtilityOk = kTrue;
    Ups().publish();
    EXPECT_EQ(CurrentReadingTexts()[0], "221");
    EXPECT_EQ(StateLine(QString()), EventText(event::UtilityNormal));

    Ups().status.InVolt = 0;
    Ups().flags.CommOk = kFalse;
    {
        // While `use` lives, probe stands in as the UPS, and its publish leaves the panel on the
        // earlier snapshot.
        UpsState probe;
        const UseUps use(probe);
        probe.publish();
    }
    EXPECT_EQ(CurrentReadingTexts()[0], "221");
    EXPECT_EQ(StateLine(QString()), EventText(event::UtilityNormal));

    // Only publishing Ups() again shows the values it committed before: InVolt 0 and a
    // communication failure.
    Ups().publish();
    EXPECT_EQ(CurrentReadingTexts()[0], "0");
    EXPECT_EQ(StateLine(QString()), EventText(event::CommFailure));

    // Handed another UPS: its last snapshot at once, and nothing more of the first.
    UpsState other;
    other.status.InVolt = 230;
    other.flags.CommOk = other.flags.OutputOn = other.flags.UtilityOk = kTrue;
    other.publish();
    // After PanelFollows(other), publishing the first UPS no longer changes the readings.
    PanelFollows(other);
    EXPECT_EQ(CurrentReadingTexts()[0], "230");
    Ups().flags.CommOk = kTrue;
    Ups().publish();
    EXPECT_EQ(CurrentReadingTexts()[0], "230");
}
