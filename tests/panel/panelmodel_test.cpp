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
#include "shell/cues.h"
#include "shell/hooks.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace ups;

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
    ResetSharedState();
    EventRows rows;
    const QDateTime at(QDate(2024, 3, 5), QTime(8, 9, 10));
    EXPECT_FALSE(rows.take(at));
    LastEventText = "first";
    EXPECT_TRUE(rows.take(at));
    EXPECT_TRUE(LastEventText.isEmpty());
    EXPECT_EQ(rows.row0, "");
    EXPECT_EQ(rows.row1, SystemDateText(at.date()) + "  " + SystemTimeText(at.time()) + "     first");
    LastEventText = "second";
    rows.take(at);
    LastEventText = "third";
    rows.take(at);
    EXPECT_TRUE(rows.row0.endsWith("     second"));
    EXPECT_TRUE(rows.row1.endsWith("     third"));

    // Two entries logged between two looks (one pass, two changes): both rows.
    LogEvent("fourth");
    LogEvent("fifth");
    EXPECT_TRUE(rows.take(at));
    EXPECT_TRUE(rows.row0.endsWith("     fourth"));
    EXPECT_TRUE(rows.row1.endsWith("     fifth"));
    EXPECT_FALSE(rows.take(at));
    ResetSharedState();  // those entries found no log to write to
}

TEST(PanelModel, SlowRefreshOnEveryEleventhTick)
{
    PanelTicker t;
    QList<int> slow;
    for (int i = 1; i <= 33; ++i)
        if (t.tick())
            slow << i;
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

    EXPECT_FALSE(LogEvent("lost"));
    EXPECT_EQ(LogWarningText(), "Attention! The logs cannot be written!");
    EXPECT_EQ(FooterText("3.1.0.2"), "Attention! The logs cannot be written!   KORVEN 3.1.2");
    test::UseLanguage("C");
    EXPECT_EQ(LogWarningText(), QString::fromUtf8("注意！记录无法写入！"));

    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::advanceSeconds(30);
    RetryHeldEntries();  // as the host does after a poll
    EXPECT_TRUE(LogEvent("back"));
    EXPECT_TRUE(LogWarningText().isEmpty());
    EXPECT_EQ(FooterText("3.1.0.2"), "KORVEN 3.1.2");
    trouble::CaptureTo(nullptr);
}

namespace {
struct FakeOutput : CueOutput {
    int devices = 1;
    QStringList calls;
    int outputDevices() override { return devices; }
    void beep() override { calls << "beep"; }
    void play(const QString& path) override { calls << path; }
};
}  // namespace

TEST(SoundCues, FilesByCueAndOneBeepWithoutADevice)
{
    test::TempProgramFolder pf;
    pf.writeFile("chimes.wav", "RIFF");  // found whatever the case on disk
    FakeOutput out;
    for (int cue : {1, 2, 3, 4, 5})
        RunCue(cue, out);
    EXPECT_EQ(out.calls, (QStringList{pf.file("chimes.wav"), pf.file("CHORD.WAV"), pf.file("start.wav")}));

    out.calls.clear();
    out.devices = 0;
    for (int cue : {0, 2, 3, 4, 9})
        RunCue(cue, out);
    EXPECT_EQ(out.calls, (QStringList{"beep", "beep", "beep", "beep", "beep"}));
}

namespace {
struct TrayUi : ShellUi {
    QStringList calls;
    void trayAdd(int i) override { calls << QStringLiteral("add:%1").arg(i); }
    void trayModify(int i) override { calls << QStringLiteral("modify:%1").arg(i); }
    void trayRemove() override { calls << "remove"; }
    void showPanelWindow() override { calls << "show"; }
    void playCue(int c) override { calls << QStringLiteral("cue:%1").arg(c); }
};
}  // namespace

TEST(Tray, IconRuleCommunicationsFirst)
{
    struct Case {
        int16_t comm, fault, utility;
        int icon;
    } cases[] = {{kTrue, kFalse, kTrue, 1}, {kTrue, kFalse, kFalse, 2}, {kTrue, kTrue, kTrue, 3},
                 {kTrue, kTrue, kFalse, 3}, {kFalse, kTrue, kTrue, 4},  {kFalse, kFalse, kFalse, 4}};
    for (const Case& c : cases) {
        UpsFlags = {};
        UpsFlags.CommOk = c.comm;
        UpsFlags.UpsFault = c.fault;
        UpsFlags.UtilityOk = c.utility;
        EXPECT_EQ(StateIcon(), c.icon) << c.comm << c.fault << c.utility;
    }
    ResetSharedState();
}

TEST(Tray, SamePictureTwiceCallsTheShellOnce)
{
    test::TempProgramFolder pf;
    TrayUi ui;
    SetUi(&ui);
    TrayIcon(1, TrayAction::Add);  // adding does not count as a picture change
    TrayIcon(1, TrayAction::Change);
    TrayIcon(1, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    TrayIcon(1, TrayAction::Remove);
    EXPECT_EQ(ui.calls, (QStringList{"add:1", "modify:1", "modify:4", "remove"}));
}

TEST(ShowRequests, MergeIntoOneShowAndAreDroppedWhileAboutIsOpen)
{
    test::TempProgramFolder pf;
    TrayUi ui;
    SetUi(&ui);
    UpsMon mon;
    ShowPanel();
    ShowPanel();
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls, (QStringList{"show", "cue:3"}));
    EXPECT_TRUE(PanelVisible);
    EXPECT_TRUE(ShowRequest.isEmpty());

    // Already shown: the request is consumed without a second show.
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls.size(), 2);

    PanelVisible = false;
    AboutOpen = true;
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls.size(), 2);
    EXPECT_FALSE(PanelVisible);
    EXPECT_TRUE(ShowRequest.isEmpty());
}

TEST(PanelModel, TrayTipSaysStateAndKeyReadingsInTheLanguage)
{
    test::TempProgramFolder pf;  // no logs, so no last outage
    ups::test::SetModelKey("BACKUP");
    UpsStatus.InVolt = 221;
    UpsStatus.LoadPct = 36;
    UpsStatus.BattVolt = 12.15f;  // the charge as the panel derives it
    UpsFlags.CommOk = UpsFlags.OutputOn = UpsFlags.UtilityOk = kTrue;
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
        EXPECT_EQ(TrayTipText(StateLine(QString()), c.warnings), QString::fromUtf8(c.tip)) << c.language;
    }

    // A runtime known from the datasheet: 600 s at full load, 36 % load.
    RuntimeEstimator::Settings rs;
    rs.datasheet = RuntimeModel{600, 1};
    Runtime().setSettings(rs);
    Runtime().observe(0, QDateTime(), false, 36, false);
    test::UseLanguage("E");
    EXPECT_TRUE(TrayTipText(StateLine(QString())).endsWith("\nLoad: 36 %\nRuntime: 28 min"));

    // Without a link the readings are zeros: only the state line is shown.
    UpsFlags.CommOk = kFalse;
    EXPECT_EQ(TrayTipText(StateLine(QString()), {"w"}), "Communications Failure With UPS!\nw");
    ResetSharedState();
}

TEST(PanelModel, TrayTipSaysTheLastOutageOfTheseTwoMonths)
{
    test::TempProgramFolder pf;
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    test::UseLanguage("E");
    clock::setFixed(QDateTime(QDate(2026, 11, 30), QTime(23, 58, 30)));
    EXPECT_EQ(LastOutageTipLine(), QString());
    ASSERT_TRUE(LogEvent(EventTextIn(event::UtilityFailure, true)));  // logged in Chinese
    clock::setFixed(QDateTime(QDate(2026, 12, 1), QTime(0, 3, 0)));
    ASSERT_TRUE(LogEvent(EventTextIn(event::UtilityNormal, false)));
    EXPECT_EQ(LastOutageTipLine(), "Last outage: 2026-11-30 23:58, 4 min 30 s, restored");
    UpsFlags.CommOk = kFalse;
    EXPECT_EQ(TrayTipText("x"), "x\nLast outage: 2026-11-30 23:58, 4 min 30 s, restored");
    ResetRecords();
}
