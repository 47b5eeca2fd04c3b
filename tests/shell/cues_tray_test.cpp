// The shell's sound cues, tray picture and show requests.
#include "link/status.h"
#include "panel/panelmodel.h"
#include "platform/desktop.h"
#include "shell/cues.h"
#include "shell/hooks.h"
#include "shell/objects.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace ups;

namespace {
// Records each beep and each played path, in order, in calls; devices sets what outputDevices
// reports, so one test can run both with and without sound hardware.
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
    // Five cues give only three plays, so two of them are silent while a device exists. Only
    // chimes.wav was written, yet the CHORD.WAV and start.wav paths are still expected, so the
    // path handed to play does not depend on the file being there.
    EXPECT_EQ(out.calls, (QStringList{pf.file("chimes.wav"), pf.file("CHORD.WAV"), pf.file("start.wav")}));

    out.calls.clear();
    out.devices = 0;
    for (int cue : {0, 2, 3, 4, 9})
        RunCue(cue, out);
    // With no output device, every cue beeps exactly once, including 0 and 9, which had no file
    // above.
    EXPECT_EQ(out.calls, (QStringList{"beep", "beep", "beep", "beep", "beep"}));
}

namespace {
// Writes each shell call into calls as a string, so a whole sequence of tray and show calls can be
// compared as one list.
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
    const MonitorObjects fresh;
    for (const Case& c : cases) {
        // The flags are reset for each case so nothing from the previous row is left behind.
        // Publishing comes after all three fields are set and before StateIcon reads them.
        Ups().flags = {};
        Ups().flags.CommOk = c.comm;
        Ups().flags.UpsFault = c.fault;
        Ups().flags.UtilityOk = c.utility;
        Ups().publish();
        EXPECT_EQ(StateIcon(), c.icon) << c.comm << c.fault << c.utility;
    }
}

TEST(Tray, SamePictureTwiceCallsTheShellOnce)
{
    test::TempProgramFolder pf;
    TrayUi ui;
    SetUi(&ui);
    UpsMon mon;                    // the host window keeps the picture shown
    TrayIcon(1, TrayAction::Add);  // adding does not count as a picture change
    TrayIcon(1, TrayAction::Change);
    TrayIcon(1, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    TrayIcon(4, TrayAction::Change);
    TrayIcon(1, TrayAction::Remove);
    // Each repeated Change with the same picture makes no call. The Remove passes picture 1, but
    // the shell's remove call takes no picture.
    EXPECT_EQ(ui.calls, (QStringList{"add:1", "modify:1", "modify:4", "remove"}));
}

TEST(ShowRequests, MergeIntoOneShowAndAreDroppedWhileAboutIsOpen)
{
    test::TempProgramFolder pf;
    TrayUi ui;
    SetUi(&ui);
    UpsMon mon;
    // All three requests arrive before Timer2 fires and produce a single show, which is followed
    // by cue 3.
    ShowPanel();
    ShowPanel();
    ShowPanel();
    // Waiting for Timer2 to stop is how the test knows the queued request has been handled.
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls, (QStringList{"show", "cue:3"}));
    EXPECT_TRUE(PanelVisible());
    EXPECT_FALSE(mon.showRequested());

    // Already shown: the request is consumed without a second show.
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls.size(), 2);

    SetPanelVisible(false);
    // While About is open, the request is cleared without a show, and the panel stays hidden.
    SetAboutOpen(true);
    ShowPanel();
    ASSERT_TRUE(test::WaitFor([&] { return !mon.Timer2.isActive(); }));
    EXPECT_EQ(ui.calls.size(), 2);
    EXPECT_FALSE(PanelVisible());
    EXPECT_FALSE(mon.showRequested());
}
