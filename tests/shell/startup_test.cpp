/*
 * Tests for UpsMon's start and exit, for the single-instance lock, for the closed-files record,
 * for merging of panel show requests, and for the tray icon rule. RecordingUi stands in for the
 * shell and turns each call into a short tag, so a test checks the exact calls and their order.
 * Every test builds its own temporary program folder, and most run Init_Load and then ExitMonitor
 * around the check.
 */
#include "link/status.h"
#include "config/loadconfig.h"
#include "panel/panelmodel.h"
#include "platform/desktop.h"
#include "platform/singleinstance.h"
#include "platform/trouble.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "shell/upsmon.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Each override appends one tag and does nothing else, so ui.calls holds the whole call order;
// service controls unattended(), which chooses how a second copy is told.
struct RecordingUi : ShellUi {
    QStringList calls;
    bool service = false;
    bool unattended() const override { return service; }
    // Only the title is recorded, so box checks compare the title alone.
    void messageBox(const QString& t, const QString&, bool) override { calls << "box:" + t; }
    void trayAdd(int i) override { calls << QStringLiteral("add:%1").arg(i); }
    void trayModify(int i) override { calls << QStringLiteral("modify:%1").arg(i); }
    void trayRemove() override { calls << "remove"; }
    void showPanelWindow() override { calls << "show"; }
    void hidePanelWindow() override { calls << "hide"; }
    void unloadPanel() override { calls << "unloadPanel"; }
    void unloadDialogs() override { calls << "unloadDialogs"; }
    void playCue(int c) override { calls << QStringLiteral("cue:%1").arg(c); }
    void showClosedFiles() override { calls << "closedFiles"; }
};

}  // namespace

TEST(Startup, InitLoadRunsItsStepsInOrderAndExitUndoesThem)
{
    test::TempProgramFolder pf;
    RecordingUi ui;
    SetUi(&ui);
    pf.setConfig("Language", "English");
    UpsMon mon;
    ASSERT_TRUE(mon.Init_Load());
    // Init_Load's visible steps in order: a tray add with icon 1, dialogs unloaded, panel hidden,
    // then cue 4.
    EXPECT_EQ(ui.calls, (QStringList{"add:1", "unloadDialogs", "hide", "cue:4"}));
    EXPECT_EQ(test::LanguageNow(), "E");
    EXPECT_EQ(Ups().flags.UtilityOk, kTrue);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_TRUE(mon.Timer1.isActive());
    EXPECT_TRUE(mon.Timer2.isActive());
    EXPECT_TRUE(mon.Timer3.isActive());
    // Timer1 polls every 500 ms and Timer3 runs every 1000 ms; Timer2's interval is not checked.
    EXPECT_EQ(mon.Timer1.interval(), 500);
    EXPECT_EQ(mon.Timer3.interval(), 1000);

    ui.calls.clear();
    mon.ExitMonitor();
    EXPECT_TRUE(mon.exiting());
    // Exit undoes the start in reverse: the tray icon goes, then the dialogs, then the panel.
    EXPECT_EQ(ui.calls, (QStringList{"remove", "unloadDialogs", "unloadPanel"}));
    EXPECT_FALSE(mon.Timer1.isActive());
    EXPECT_FALSE(mon.Timer3.isActive());
    // The host's own unload comes back to the exit: nothing runs twice.
    ui.calls.clear();
    mon.ExitMonitor();
    // The second ExitMonitor records no calls, so exit runs its steps once.
    EXPECT_TRUE(ui.calls.isEmpty());
}

// The desktop's second copy shows the box; the service's says a line fit for
// the journal. Neither touches the tray or the log.
TEST(Startup, SecondCopyIsToldInAWayThatFitsWhereItRuns)
{
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "service" : "desktop");
        test::TempProgramFolder pf;
        // The lock taken here in the test's own process stands for the first copy, so the
        // monitor's Init_Load must fail on the same folder.
        ASSERT_TRUE(AcquireInstanceLock(pf.path()));  // the first copy
        RecordingUi ui;
        ui.service = service;
        SetUi(&ui);
        QStringList said;
        trouble::CaptureTo(&said);
        UpsMon mon;
        EXPECT_FALSE(mon.Init_Load());
        trouble::CaptureTo(nullptr);
        // A failed Init_Load leaves started() false.
        EXPECT_FALSE(mon.started());
        if (service) {
            EXPECT_TRUE(ui.calls.isEmpty()) << ui.calls.join(' ').toStdString();
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].contains("another copy") && said[0].contains(pf.path())) << said[0].toStdString();
        } else {
            EXPECT_EQ(ui.calls, QStringList{"box:ZorEzadezu：Prompt"});
            EXPECT_TRUE(said.isEmpty());
        }
        // No file matching ups2* in the data folder shows that the refused start logged nothing.
        EXPECT_TRUE(QDir(pf.file("data")).entryList({"ups2*"}).isEmpty());  // nothing logged
        // ui is destroyed at the end of each pass, so the shell's pointer is cleared before it
        // would dangle.
        SetUi(nullptr);
    }
}

// A record is shown only when an App0 entry names a file and the switch is exactly "1": a missing
// file, NULL, NULLx, "0" and "yes" all stay hidden.
TEST(Startup, ClosedFilesRecordShownOnlyWhenPresentAndSwitchedOn)
{
    struct Case {
        const char* closeApp;  // nullptr: no file
        const char* display;
        bool shown;
    } cases[] = {
        {nullptr, "1", false},
        {"[Main]\nApp0=NULL\n", "1", false},
        {"[Main]\nApp0=NULLx\n", "1", false},
        {"[Main]\nApp0=C:\\a.doc\n", "1", true},
        {"[Main]\nApp0=C:\\a.doc\n", "0", false},
        {"[Main]\nApp0=C:\\a.doc\n", "yes", false},
    };
    for (const Case& c : cases) {
        test::TempProgramFolder pf;
        RecordingUi ui;
        SetUi(&ui);
        if (c.closeApp)
            pf.writeFile("CLOSEAPP.INI", c.closeApp);
        pf.setConfig("Display Closed Files", c.display);
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        // On failure the case's file content and switch value are printed with the message.
        EXPECT_EQ(ui.calls.contains("closedFiles"), c.shown) << (c.closeApp ? c.closeApp : "none") << c.display;
        mon.ExitMonitor();
    }
}

TEST(Startup, ShowRequestsMergeAndRespectTheAboutBox)
{
    test::TempProgramFolder pf;
    RecordingUi ui;
    SetUi(&ui);
    UpsMon mon;
    ASSERT_TRUE(mon.Init_Load());
    // Start-up work on Timer2 is allowed to finish first, so its calls do not mix with the show
    // calls checked below.
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    ui.calls.clear();
    ShowPanel();
    ShowPanel();
    // Three quick requests are merged: the check expects a single show and a single cue 3.
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.showRequested(); }));
    EXPECT_EQ(ui.calls, (QStringList{"show", "cue:3"}));
    EXPECT_TRUE(PanelVisible());

    HidePanel();
    // With the about box open, a show request is taken and cleared but does not show the panel.
    SetAboutOpen(true);
    ui.calls.clear();
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.showRequested(); }));
    EXPECT_FALSE(ui.calls.contains("show"));
    EXPECT_FALSE(PanelVisible());
    mon.ExitMonitor();
}

TEST(Tray, IconRuleAndNoRepeat)
{
    test::TempProgramFolder pf;
    RecordingUi ui;
    SetUi(&ui);
    UpsMon mon;  // the host window keeps the picture shown
    struct Case {
        bool comm, fault, utility;
        int icon;
    } cases[] = {{true, false, true, 1},
                 {true, false, false, 2},
                 {true, true, true, 3},
                 {false, true, true, 4},
                 {false, false, false, 4}};
    // Icon 1 means link up with no fault on utility, 2 link up on battery, 3 link up with a fault;
    // without the link the icon is 4 whatever the other flags say.
    for (const Case& c : cases) {
        Ups().flags.CommOk = vb(c.comm);
        Ups().flags.UpsFault = vb(c.fault);
        Ups().flags.UtilityOk = vb(c.utility);
        // StateIcon is checked only after publish(), so each case's flags are published first.
        Ups().publish();
        EXPECT_EQ(StateIcon(), c.icon);
    }
    TrayIcon(1, TrayAction::Add);
    TrayIcon(1, TrayAction::Change);  // the add did not record the picture: this one goes out
    TrayIcon(1, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    // A Change that repeats the picture last sent records nothing, so only the first change to 1
    // and the first change to 4 go out.
    EXPECT_EQ(ui.calls, (QStringList{"add:1", "modify:1", "modify:4"}));
}

TEST(SingleInstance, SecondLockOnTheSameFolderFailsOtherFoldersSucceed)
{
    QTemporaryDir a, b;
    // A second lock on the same folder fails even within one process; a different folder locks on
    // its own.
    EXPECT_TRUE(AcquireInstanceLock(a.path()));
    EXPECT_FALSE(AcquireInstanceLock(a.path()));
    EXPECT_TRUE(AcquireInstanceLock(b.path()));
}

// Only a start without any Power.INI writes one, and says where once, in the
// panel's list after the start's own entry.
TEST(Startup, AStartWithoutPowerIniSaysWhereItWroteOne)
{
    for (const bool fileThere : {false, true}) {
        test::TempProgramFolder pf;
        // An empty Power.INI still counts as present, so no first start follows.
        if (fileThere)
            pf.writeFile("Power.INI", "");
        RecordingUi ui;
        SetUi(&ui);
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        EXPECT_EQ(mon.firstStart(), !fileThere);
        // The path is compared in native separator form, as the event text writes it.
        const QString where = QDir::toNativeSeparators(PowerIniPath());
        EXPECT_EQ(LastEventText().endsWith(where), !fileThere) << LastEventText().toStdString();
        EventRows rows;
        // take() fills row0 and row1 from the panel's event list; the path is in row1, after the
        // start entry in row0.
        rows.take();
        EXPECT_EQ(rows.row1.endsWith(where), !fileThere) << rows.row1.toStdString();
        EXPECT_EQ(rows.row0.contains(EventText(event::MonitorRunning)), !fileThere) << rows.row0.toStdString();
        // The file is written with content only when it was absent; an existing empty file is left
        // empty.
        EXPECT_EQ(test::ReadAll(pf.file("Power.INI")).isEmpty(), fileThere);
        mon.ExitMonitor();
    }
}
