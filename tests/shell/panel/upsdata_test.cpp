/*
 * Drives the main panel window through WidgetUi and checks what it shows and does. Each test gets
 * a fresh program folder, English captions and a loaded panel whose timer is stopped. A test sets
 * the link state through Ups().flags or Ups().status and then publish(), or passes texts through
 * NoteEventForPanel and SayOnStateLine. The panel picks these up on tick(), UpdateData() or
 * onTimer(), and the tests then read back label texts, menu item state, tooltips and the queued
 * UPS command. Tests that change the port or the remote command route reset them before they end.
 */
#include "lang/strings.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/commands.h"
#include "link/network.h"
#include "link/settings.h"
#include "link/status.h"
#include "config/loadconfig.h"
#include "panel/gui/upsdata.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"
#include "support/whenup.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Every test starts from SetUp's order: the UI is registered, the language is English, and the
// panel is loaded with its timer stopped; TearDown unloads the panel and clears the UI.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUi(&ui);
        test::UseLanguage("E");
        panel = ui.panel();
        panel->Timer1.stop();  // the tests drive the ticks
    }
    void TearDown() override
    {
        ui.unloadPanel();
        SetUi(nullptr);
    }
    // The name must be that of an existing QLabel child of the panel; findChild returns null for
    // any other name.
    QString text(const QString& name) { return panel->findChild<QLabel*>(name)->text(); }
    // Eleven ticks in a row include one every-eleventh-tick slow refresh, wherever the tick count
    // stood before.
    void slowRefresh()
    {
        for (int i = 0; i < 11; ++i)
            panel->tick();
    }
    // All flags are reset first, so a flag from an earlier step (SelfTest, say) never leaks into
    // the next case; publish() makes the new set visible to the panel.
    void setFlags(int16_t comm, int16_t fault, int16_t output, int16_t selfTest, int16_t utility)
    {
        Ups().flags = {};
        Ups().flags.CommOk = comm;
        Ups().flags.UpsFault = fault;
        Ups().flags.OutputOn = output;
        Ups().flags.SelfTest = selfTest;
        Ups().flags.UtilityOk = utility;
        Ups().publish();
    }

    test::TempProgramFolder pf;
    WidgetUi ui;
    UpsData* panel = nullptr;
};

// Short names keep the flag tables below readable.
constexpr int16_t T = kTrue, F = kFalse;

}  // namespace

TEST_F(PanelTest, StateLineFollowsThePriorityTable)
{
    // Each row gives the five flags and the EventText number that Label2 must then show.
    struct Case {
        int16_t comm, fault, output, selfTest, utility;
        int event;
    } cases[] = {
        {F, T, T, T, F, 12},  // a lost link beats everything
        {T, T, T, F, F, 15},  // a fault shows even on battery
        {T, F, T, T, T, 17},  // calibration running
        {T, F, T, F, T, 1},   // utility normal
        {T, F, F, F, T, 23},  // output off, whatever the utility
        {T, F, F, F, F, 23},
    };
    for (const Case& c : cases) {
        setFlags(c.comm, c.fault, c.output, c.selfTest, c.utility);
        // One tick is enough for the state line to follow the flags.
        panel->tick();
        EXPECT_EQ(text("Label2"), EventText(c.event)) << c.event;
    }

    // On battery: the previous text stays until a countdown message arrives,
    // each new message replaces it, and the line never goes blank.
    setFlags(T, F, T, F, T);
    // Utility normal comes first, so the line shows EventText(1) before the switch to battery.
    panel->tick();
    setFlags(T, F, T, F, F);
    panel->tick();
    EXPECT_EQ(text("Label2"), EventText(1));
    // The full-width exclamation mark matches the form of the program's own countdown texts.
    SayOnStateLine("Warning！Shutdown after 120 second!");
    panel->tick();
    EXPECT_EQ(text("Label2"), "Warning！Shutdown after 120 second!");
    // The tick takes the message, so the pending text is empty, yet the next tick leaves the label
    // unchanged.
    EXPECT_TRUE(StateLineText().isEmpty());
    panel->tick();
    EXPECT_EQ(text("Label2"), "Warning！Shutdown after 120 second!");
    SayOnStateLine("Warning！Shutdown after 119 second!");
    panel->tick();
    EXPECT_EQ(text("Label2"), "Warning！Shutdown after 119 second!");
}

TEST_F(PanelTest, EventListShowsTheTwoLatestNewestBelow)
{
    // A fixed clock makes each row's date and time stamp predictable.
    clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    auto* list = panel->findChild<QListWidget*>("List1");
    // The list always holds two rows, empty before any event.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "");
    // After "one", "two" and "three" the rows hold "two" and then "three"; each new event pushes
    // the oldest off the top.
    for (const char* e : {"one", "two", "three"}) {
        NoteEventForPanel(e);
        panel->tick();
    }
    // Two events within one tick: only the second reaches the list.
    NoteEventForPanel("four");
    NoteEventForPanel("five");
    panel->tick();
    // A row reads: the date, two spaces, the time, five spaces, then the event text.
    const QString stamp = SystemDateText(QDate(2024, 3, 5)) + "  " + SystemTimeText(QTime(8, 9, 10)) + "     ";
    EXPECT_EQ(list->item(0)->text(), stamp + "three");
    EXPECT_EQ(list->item(1)->text(), stamp + "five");
    EXPECT_EQ(list->count(), 2);
}

TEST_F(PanelTest, DataViewTracksMinMaxFromTheFourthRefresh)
{
    // The battery figure of 50 checked below is the one for this model key.
    ups::test::SetModelKey("BACKUP");
    // Trace: refreshes 1 to 3 (220, 230, 210) do not count toward the extremes, so 230 never
    // becomes the maximum. Refresh 4 (225) starts both extremes and refresh 5 (205) lowers the
    // minimum, which gives a maximum of 225 and a minimum of 205.
    const float volts[] = {220, 230, 210, 225, 205};
    for (float v : volts) {
        Ups().status.InVolt = v;
        Ups().status.BattVolt = 12.15f;
        Ups().publish();
        panel->UpdateData();
    }
    EXPECT_EQ(text("DataNow(0)"), "205");
    EXPECT_EQ(text("DataMax(0)"), "225");
    EXPECT_EQ(text("DataMin(0)"), "205");
    EXPECT_EQ(text("DataNow(3)"), "50");  // derived from the battery voltage

    // An input of 0 is taken as a lost link, and both extremes restart at 0.
    Ups().status.InVolt = 0;  // link lost: minimum and maximum restart
    Ups().publish();
    panel->UpdateData();
    EXPECT_EQ(text("DataMax(0)"), "0");
    EXPECT_EQ(text("DataMin(0)"), "0");
}

TEST_F(PanelTest, SlowRefreshSetsClockCalibrationItemAndIdentity)
{
    clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(21, 4, 5)));
    Ups().status.ModelName = "VESPERA 1000";
    Ups().status.Manufacturer = "";
    Ups().flags.SelfTest = kTrue;
    Ups().publish();
    for (int i = 0; i < 10; ++i)
        panel->tick();
    // After ten ticks the model label still shows its starting text.
    EXPECT_EQ(text("Infors(5)"), "SMART-UPS 3000 XL");  // not yet: every eleventh tick
    panel->tick();
    EXPECT_EQ(text("Label3"), SystemTimeText(QTime(21, 4, 5)));
    EXPECT_EQ(text("Infors(5)"), "VESPERA 1000");
    EXPECT_EQ(text("Infors(6)"), "");  // an empty identity empties the label
    // The Runtime item's caption follows SelfTest: EventText(21) while a calibration runs, and
    // EventText(22) once it has stopped.
    EXPECT_EQ(panel->menuItem("mnuRuntime")->text(), EventText(21));
    Ups().flags.SelfTest = kFalse;
    Ups().publish();
    slowRefresh();
    EXPECT_EQ(panel->menuItem("mnuRuntime")->text(), EventText(22));
}

TEST_F(PanelTest, HiddenPanelRefreshesOncePerSecondAndEveryTickWhenShown)
{
    // Hidden: each timer tick is a slow refresh, a second apart; the tray's
    // tip and the state line follow without the clock, which nobody sees.
    clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(21, 4, 5)));
    // The panel starts hidden, so onTimer takes the hidden path.
    ASSERT_FALSE(panel->isVisible());
    const QString clockBefore = text("Label3");
    int tips = 0;
    // The callback counts slow refreshes; while hidden, each onTimer call is one.
    panel->onSlowRefresh = [&] { ++tips; };
    Ups().status.ModelName = "HIDDEN 1500";
    Ups().publish();
    setFlags(T, T, T, F, T);
    panel->onTimer();
    EXPECT_EQ(text("Infors(5)"), "HIDDEN 1500");
    EXPECT_EQ(text("Label2"), EventText(15));
    // The clock label is left alone while hidden.
    EXPECT_EQ(text("Label3"), clockBefore);
    EXPECT_EQ(tips, 1);
    EXPECT_EQ(panel->Timer1.interval(), UpsData::kHiddenTickMs);
    EXPECT_TRUE(panel->Timer1.isActive());

    // Shown: the clock is set at once and the 100 ms ticks come back.
    ShowMe();
    ASSERT_TRUE(panel->isVisible());
    // ShowMe sets the clock at once, without waiting for a tick.
    EXPECT_EQ(text("Label3"), SystemTimeText(QTime(21, 4, 5)));
    EXPECT_EQ(panel->Timer1.interval(), UpsData::kTickMs);
    panel->onTimer();
    // While shown, onTimer is a fast tick, so the count stays at 1.
    EXPECT_EQ(tips, 1);  // a fast tick
    EXPECT_EQ(panel->Timer1.interval(), UpsData::kTickMs);
    HideMe();
    panel->onTimer();
    EXPECT_EQ(panel->Timer1.interval(), UpsData::kHiddenTickMs);
    EXPECT_EQ(tips, 2);
    // The callback captures the local count by reference and must not outlive this test.
    panel->onSlowRefresh = nullptr;
}

TEST_F(PanelTest, CloseBoxHidesWithoutExiting)
{
    ShowMe();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(PanelVisible());
    // close() returns false: the close is refused and the window only hides.
    EXPECT_FALSE(panel->close());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(PanelVisible());
    EXPECT_EQ(Panel(), panel);  // still loaded, still refreshing
    EXPECT_FALSE(Monitor().exiting());
}

TEST_F(PanelTest, ViewsSwitchWithCheckMarksAndSurviveHiding)
{
    // Lists which of the three view items carry a check mark.
    auto checked = [&] {
        QStringList on;
        for (const char* n : {"mnuMon", "mnuCircle", "mnuData"})
            if (panel->menuItem(n)->isChecked())
                on << n;
        return on;
    };
    ShowMe();
    EXPECT_EQ(checked(), QStringList{"mnuMon"});
    EXPECT_TRUE(panel->findChild<QWidget*>("Picture6")->isVisible());
    panel->menuItem("mnuCircle")->trigger();
    HideMe();
    ShowMe();
    // The view chosen before the panel was hidden is still selected after it is shown again.
    EXPECT_EQ(checked(), QStringList{"mnuCircle"});
    EXPECT_TRUE(panel->findChild<QWidget*>("PicCircle")->isVisible());
    EXPECT_FALSE(panel->findChild<QWidget*>("Picture6")->isVisible());
    panel->menuItem("mnuData")->trigger();
    EXPECT_EQ(checked(), QStringList{"mnuData"});
    EXPECT_TRUE(panel->findChild<QWidget*>("PicData")->isVisible());
    EXPECT_FALSE(panel->findChild<QWidget*>("PicCircle")->isVisible());
}

TEST_F(PanelTest, LanguageSwitchRecaptionsAtOnce)
{
    auto menuTitle = [&](const char* n) { return panel->findChild<QMenu*>(n)->title(); };
    EXPECT_EQ(menuTitle("mnuSystem"), "System(&S)");
    EXPECT_EQ(text("Label1"), "UPS State：");
    test::UseLanguage("C");
    Ui().applyPanelCaptions();
    EXPECT_EQ(menuTitle("mnuSystem"), "系统(&S)");
    EXPECT_EQ(panel->menuItem("mnuHide")->text(), "隐藏监控界面");
    EXPECT_EQ(text("Label1"), "UPS状态：");
    EXPECT_EQ(text("DataLb(9)"), "电池 %");
    // Even in Chinese the window title stays English.
    EXPECT_EQ(panel->windowTitle(), "KORVEN MONITOR");  // titles stay English
    test::UseLanguage("E");
    Ui().applyPanelCaptions();
    EXPECT_EQ(panel->menuItem("mnuHide")->text(), "Hide Panel");
    EXPECT_EQ(text("DataLb(0)"), "Now：");
}

TEST_F(PanelTest, FooterWarnsWhileTheLogsCannotBeWritten)
{
    QStringList said;
    // Trouble reports from the failed write go into said instead of anywhere else.
    trouble::CaptureTo(&said);
    // LogEvent reports false when the log cannot be written.
    EXPECT_FALSE(LogEvent("lost"));  // the test's program folder has no data folder
    slowRefresh();
    EXPECT_EQ(text("Label4"),
              "Attention! The logs cannot be written!   KORVEN " + QString(UPS_VERSION).section('.', 0, 2));
    // With a fresh records state, the next slow refresh shows the plain footer again.
    const RecordsState fresh;
    slowRefresh();
    EXPECT_EQ(text("Label4"), "KORVEN " + QString(UPS_VERSION).section('.', 0, 2));
    trouble::CaptureTo(nullptr);
}

TEST_F(PanelTest, FooterAndMenuItemsThatWorkNow)
{
    EXPECT_EQ(text("Label4"), "KORVEN " + QString(UPS_VERSION).section('.', 0, 2));

    // Under this model key, Simulate Power Fail queues "U" and Test Alarm queues "A"; each trigger
    // replaces the queued command.
    ups::test::SetModelKey("VESPERA");
    Ups().io.PendingCommand.clear();
    panel->menuItem("mnuSPfail")->trigger();
    EXPECT_EQ(Ups().io.PendingCommand, "U");
    panel->menuItem("mnuTestAlarm")->trigger();
    EXPECT_EQ(Ups().io.PendingCommand, "A");

    // A calibration discharges the battery deeply: asked first, No the default.
    Ups().io.PendingCommand.clear();
    QString asked;
    test::WhenUp<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        // Return takes the default button, No, so nothing is queued.
        QTest::keyClick(box, Qt::Key_Return);
    });
    panel->menuItem("mnuRuntime")->trigger();
    EXPECT_TRUE(asked.startsWith("Run time calibration discharges the battery deeply")) << asked.toStdString();
    EXPECT_EQ(Ups().io.PendingCommand, "");
    // Yes queues the calibration; only the fact that a command was queued is checked here.
    test::WhenUp<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    panel->menuItem("mnuRuntime")->trigger();
    EXPECT_NE(Ups().io.PendingCommand, "");

    // Every item of the menu table exists; those whose windows come later
    // are greyed rather than pretending to work.
    for (const char* n :
         {"mnuShutdown", "mnuHide",    "mnuExitUps", "mnuGeneral",   "mnuShedule", "mnuShutPts", "mnuShutSet",
          "mnuBroad",    "mnuMon",     "mnuCircle",  "mnuData",      "mnuRecData", "mnuEvent",   "mnuClosefiles",
          "mnuSelftest", "mnuRuntime", "mnuSPfail",  "mnuTestAlarm", "mnuBypass",  "mnuHelp",    "mnuAbout"})
        EXPECT_NE(panel->menuItem(n), nullptr) << n;
    // Of the whole table, only these two items are checked as enabled.
    EXPECT_TRUE(panel->menuItem("mnuGeneral")->isEnabled());
    EXPECT_TRUE(panel->menuItem("mnuHide")->isEnabled());
}

// A UPS read over the network takes no commands from here: the Diagnostics
// items are greyed with the reason in both languages, and come back with a
// port of its own.
TEST_F(PanelTest, DiagnosticsAreGreyedWithTheReasonWhileTheUpsIsOnTheNetwork)
{
    // These are the four Diagnostics items, the commands sent to the UPS.
    const char* items[] = {"mnuSelftest", "mnuRuntime", "mnuSPfail", "mnuTestAlarm"};
    ups::test::SetPort(Port::Network());
    for (const char* lang : {"E", "C"}) {
        test::UseLanguage(lang);
        // Enabled states and tooltips are set on a slow refresh, so one is run after each language
        // change.
        slowRefresh();
        for (const char* item : items) {
            QAction* a = panel->menuItem(QLatin1String(item));
            EXPECT_FALSE(a->isEnabled()) << item;
            EXPECT_EQ(a->toolTip(), CaptionFor(CaptionWindow::Panel, "NetworkNoCommands", *lang == 'C')) << item;
        }
    }
    test::UseLanguage("E");
    // A COM port of its own enables the items again; the test then ends on the USB port.
    ups::test::SetPort(Port::Com(1));
    slowRefresh();
    for (const char* item : items)
        EXPECT_TRUE(panel->menuItem(QLatin1String(item))->isEnabled()) << item;
    ups::test::SetPort(Port::Usb());
}

// Following a server that offers commands: an item it offers is sent there
// (nothing is queued for a port), one it does not offer is greyed with the
// reason in both languages, and so is every item until it has said.
TEST_F(PanelTest, DiagnosticsFollowWhatTheNetworkServerOffers)
{
    QList<UpsAction> sent;
    QString answer = QStringLiteral("RemoteCommandsWaiting");
    // The first function answers whether an action may go: an empty string allows it, and any
    // other string is the caption key of the reason. The second receives each action that is sent.
    // While answer holds a key, every action is refused with that key.
    SetRemoteCommandRoute({[&](UpsAction a) {
                               if (!answer.isEmpty())
                                   return answer;
                               return a == UpsAction::SelfTest || a == UpsAction::Beeper
                                          ? QString()
                                          : QStringLiteral("RemoteCommandNotListed");
                           },
                           [&](UpsAction a) { sent << a; }});
    ups::test::SetPort(Port::Network());
    const auto tipOf = [&](const char* item) { return panel->menuItem(QLatin1String(item))->toolTip(); };
    slowRefresh();
    EXPECT_FALSE(panel->menuItem("mnuTestAlarm")->isEnabled());
    EXPECT_EQ(tipOf("mnuTestAlarm"), CaptionFor(CaptionWindow::Panel, "RemoteCommandsWaiting", false));

    // Now only SelfTest and Beeper are offered; every other action is refused as not listed.
    answer.clear();
    for (const char* lang : {"E", "C"}) {
        test::UseLanguage(lang);
        slowRefresh();
        for (const char* item : {"mnuRuntime", "mnuSPfail"}) {
            EXPECT_FALSE(panel->menuItem(QLatin1String(item))->isEnabled()) << item;
            EXPECT_EQ(tipOf(item), CaptionFor(CaptionWindow::Panel, "RemoteCommandNotListed", *lang == 'C')) << item;
        }
        for (const char* item : {"mnuSelftest", "mnuTestAlarm"})
            EXPECT_TRUE(panel->menuItem(QLatin1String(item))->isEnabled()) << item;
    }
    test::UseLanguage("E");
    Ups().io.PendingCommand.clear();
    panel->menuItem("mnuSelftest")->trigger();
    panel->menuItem("mnuTestAlarm")->trigger();
    // The Self Test item sends SelfTest and the Test Alarm item sends Beeper, both through the
    // route, and nothing is queued for a port.
    EXPECT_EQ(sent, (QList<UpsAction>{UpsAction::SelfTest, UpsAction::Beeper}));
    EXPECT_EQ(Ups().io.PendingCommand, "");
    // Refused before it leaves: nothing is sent.
    EXPECT_FALSE(MenuSimulatePowerFail());
    // Simulate Power Fail is refused by the route, so the sent list still holds just two actions.
    EXPECT_EQ(sent.size(), 2);

    // The empty route is installed so that no later test calls functions that capture this test's
    // locals.
    SetRemoteCommandRoute({});
    ups::test::SetPort(Port::Usb());
}
