/*
 * Tests the one-second countdown that starts a shutdown sequence after the utility has failed for
 * AcFailDelay or the battery has been low for LowBattDelay. SequenceRecorder stands in as the
 * shell UI and counts each call to hideHostWindow as one sequence start. run sets the UPS flags
 * for each tick, publishes them and calls OneSecondTick, then returns the ticks on which a
 * sequence started. SetUp installs the recorder, fresh folder objects, English texts and default
 * delays, and puts the UPS on battery. Table-driven tests call SetUp again for each case, so every
 * case starts from the same state.
 */
#include "link/status.h"
#include "config/loadconfig.h"
#include "link/settings.h"
#include "platform/desktop.h"
#include "protect/countdown.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "schedule/scheduler.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <functional>

using namespace ups;
using namespace std::chrono_literals;

namespace {

// Every shutdown sequence starts by hiding the host window.
struct SequenceRecorder : ShellUi {
    // Bumped by hideHostWindow, the first step of every sequence, so a change in this count around
    // a tick means a sequence started on that tick.
    int sequences = 0;
    void hideHostWindow() override { ++sequences; }
};

class Countdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUi(&ui);
        // Assigning to the unique_ptr destroys the previous folder objects, so a second SetUp
        // inside one test drops what earlier cases left behind.
        fresh = test::MakeFolderObjects();  // each case of a table starts afresh
        test::UseLanguage("E");
        Settings s;
        s.LowBattDelay = 180s;
        // WarnInterval and RecordInterval of 100000 s are never reached in these runs, so warnings
        // and readings rows stay out of the way unless a test lowers them.
        s.WarnInterval = 100000s;
        s.AcFailDelay = 600s;
        s.RecordInterval = 100000s;
        ApplySettings(s);
        setFlags(true);
    }
    void TearDown() override { SetUi(nullptr); }

    // One delay changed, the others kept.
    template <typename T>
    static void setDelay(T Settings::*field, T value)
    {
        test::ChangeSettings([&](Settings& s) { s.*field = value; });
    }

    static void setFlags(bool onBattery, bool battLow = false)
    {
        // Clearing every flag first means a flag set on an earlier tick, such as SelfTest, cannot
        // carry over into this one.
        Ups().flags = {};
        Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
        Ups().flags.UtilityOk = vb(!onBattery);
        Ups().flags.BattLow = vb(battLow);
        SetFlagsAtLastRound(Ups().flags);  // the hide pass of a sequence has nothing to report
    }

    // Every tick: the utility has failed, and one more flag is set as given.
    static std::function<void(int)> utilityFailedWith(int16_t UpsFlagsRec::*flag, int16_t value)
    {
        // setFlags runs first, so the single altered flag sits on a clean on-battery state on
        // every tick.
        return [=](int) {
            setFlags(true);
            Ups().flags.*flag = value;
        };
    }

    // Ticks 1..n with the state `at(tick)` sets; the ticks on which a
    // shutdown sequence started.
    std::vector<int> run(int n, const std::function<void(int)>& at)
    {
        std::vector<int> starts;
        for (int i = 1; i <= n; ++i) {
            at(i);
            // The count is read after at(i), so any change to it is due to the publish and tick of
            // tick i alone.
            const int before = ui.sequences;
            Ups().publish();
            OneSecondTick();
            if (ui.sequences != before)
                starts.push_back(i);
        }
        return starts;
    }

    test::TempProgramFolder pf;
    std::unique_ptr<test::FolderObjects> fresh;
    SequenceRecorder ui;
};

// 0 means no sequence started, the same encoding as Case::firstStart.
int firstOf(const std::vector<int>& v) { return v.empty() ? 0 : v.front(); }

}  // namespace

TEST_F(Countdown, SequenceStartsOnTheRightTick)
{
    struct Case {
        const char* name;
        int acFail;
        int lowBatt;
        std::function<void(int)> at;
        int n;
        int firstStart;  // 0: none
    };
    // Worked cases: with AcFailDelay 600 and utility back only on tick 31, counting restarts on
    // tick 32 and reaches 600 on tick 631; with battery low from tick 101, the 180th low tick is
    // 280; with AcFailDelay 120 and battery low on ticks 101 to 150, nothing starts while the
    // battery is low, because only 50 of the 180 low ticks pass, and tick 151 starts at once since
    // the 120 s failure delay is long gone.
    const std::vector<Case> cases = {
        {"delay 0 starts on the first on-battery tick", 0, 180, [](int) { setFlags(true); }, 5, 1},
        {"utility back for one tick restarts the full delay", 600, 180, [](int i) { setFlags(i != 31); }, 700, 631},
        {"battery low on the 101st tick: 180th low tick", 600, 180, [](int i) { setFlags(true, i >= 101); }, 400, 280},
        {"battery normal again after the failure delay passed: at once", 120, 180,
         [](int i) { setFlags(true, i >= 101 && i < 151); }, 400, 151},
        {"self-test running: no countdown", 5, 5, utilityFailedWith(&UpsFlagsRec::SelfTest, kTrue), 50, 0},
        {"communications lost: no countdown", 5, 5, utilityFailedWith(&UpsFlagsRec::CommOk, kFalse), 50, 0},
        {"output off: no countdown", 5, 5, utilityFailedWith(&UpsFlagsRec::OutputOn, kFalse), 50, 0},
        {"utility normal: no countdown", 5, 5, [](int) { setFlags(false); }, 50, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // Delays are set after SetUp so they replace its defaults for this case only.
        setDelay(&Settings::AcFailDelay, std::chrono::seconds(c.acFail));
        setDelay(&Settings::LowBattDelay, std::chrono::seconds(c.lowBatt));
        EXPECT_EQ(firstOf(run(c.n, c.at)), c.firstStart) << c.name;
    }
}

TEST_F(Countdown, MessageShowsTheRemainingSeconds)
{
    // After 30 on-battery ticks 570 seconds remain (600 − 30); a utility tick then resets the
    // delay, so the next battery tick shows 599, and battery low on the following tick switches to
    // the 180 s delay and shows 179.
    run(30, [](int) { setFlags(true); });
    EXPECT_EQ(StateLineText(), CountdownMessage(570));
    run(1, [](int) { setFlags(false); });
    ClearStateLineText();
    run(1, [](int) { setFlags(true); });
    EXPECT_EQ(StateLineText(), CountdownMessage(599));
    run(1, [](int) { setFlags(true, true); });
    EXPECT_EQ(StateLineText(), CountdownMessage(179));

    ClearStateLineText();
    // A running self-test stops the countdown and leaves the cleared state line empty.
    run(3, utilityFailedWith(&UpsFlagsRec::SelfTest, kTrue));
    EXPECT_EQ(StateLineText(), "");
}

TEST_F(Countdown, WarningIntervalPopsUpOnlyWhenAllowed)
{
    for (bool allowed : {true, false}) {
        SetUp();
        setDelay(&Settings::WarnInterval, 300s);
        // A 100000 s failure delay keeps the shutdown out of the 700 ticks, so only the warning
        // pop-ups are counted.
        setDelay(&Settings::AcFailDelay, 100000s);
        test::ChangeSettings([&](Settings& s) { s.popupWarnings = allowed; });
        struct : MonitorHost {
            int shown = 0;
            void showPanel() override { ++shown; }
        } host;
        SetMonitorHost(&host);
        std::vector<int> popups;
        QString lastMessage;
        int messageChanges = 0;
        for (int i = 1; i <= 700; ++i) {
            const int before = host.shown;
            Ups().publish();
            OneSecondTick();
            if (host.shown != before)
                popups.push_back(i);
            messageChanges += StateLineText() != lastMessage;
            lastMessage = StateLineText();
        }
        // Each pop-up comes WarnInterval + 1 ticks after the last: 301, then 602.
        EXPECT_EQ(popups, allowed ? std::vector<int>({301, 602}) : std::vector<int>()) << allowed;
        // The remaining-seconds message differs on every tick, so it changes all 700 times whether
        // or not pop-ups are allowed.
        EXPECT_EQ(messageChanges, 700);
        SetMonitorHost(nullptr);
    }
}

TEST_F(Countdown, ReadingsRowEveryIntervalPlusOneWhateverThePower)
{
    setDelay(&Settings::RecordInterval, 60s);
    std::vector<int> rows;
    for (int i = 1; i <= 130; ++i) {
        // Power flips between utility and battery every 7th tick to show that rows do not depend
        // on the power state.
        setFlags(i % 7 == 0);
        Ups().publish();
        OneSecondTick();
        // A RecordSeconds of 0 right after a tick marks a row just written; rows come every
        // interval + 1 ticks, giving 61 and 122.
        if (CountdownCounters().RecordSeconds == 0)
            rows.push_back(i);
    }
    EXPECT_EQ(rows, std::vector<int>({61, 122}));
    EXPECT_EQ(RunSeconds(), 130);
}

TEST_F(Countdown, ScheduledShutdownStartsOnTheNextTickAndExitEndsTheTick)
{
    setFlags(false);
    // The utility is normal, so only the scheduled request can start the sequence on the next
    // tick, and that tick also clears the waiting state.
    ScheduleShutdown();
    EXPECT_EQ(run(1, [](int) {}), std::vector<int>({1}));
    EXPECT_FALSE(ScheduledShutdownWaiting());

    struct Exiting : MonitorHost {
        bool exiting() const override { return true; }
    } exiting;
    // While the host reports exiting, ticks on battery start nothing and RunSeconds stays put, so
    // the tick returns before any counting.
    SetMonitorHost(&exiting);
    const int32_t seconds = RunSeconds();
    EXPECT_TRUE(run(3, [](int) { setFlags(true); }).empty());
    EXPECT_EQ(RunSeconds(), seconds);
    SetMonitorHost(nullptr);
}
