/*
 * Tests DetectEvents, which compares the published UPS flags with those of the last round, writes
 * an entry for each rule whose flag changed, queues mail requests, may set the state line, returns
 * whether a pop-up is wanted, and then stores the current flags as the last round. A listener on
 * ProtectNews::eventHappened, connected once, collects entry texts into logged. SetUp sets a
 * settled baseline of 10 polls and cycles with utility, output and communications good, recorded
 * as the last round. The cases cover rule order, entries held during the first cycles after start,
 * entries that cannot be written until the data folder exists, and the countdown message.
 */
#include "link/status.h"
#include "config/loadconfig.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/email.h"
#include "protect/events.h"
#include "protect/news.h"
#include "records/records.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace ups;

namespace {

// The entries DetectEvents writes, as their listeners hear of them.
QStringList logged;
void recordEvents()
{
    // The static makes the connect happen only on the first call, so however often SetUp runs,
    // each entry is appended once.
    static const QMetaObject::Connection recording =
        QObject::connect(&News(), &ProtectNews::eventHappened, [](const EventHappened& e) { logged << e.text; });
}

class Detect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared on every SetUp, so a table case sees only its own entries.
        logged.clear();
        recordEvents();
        fresh = test::MakeFolderObjects();  // each case of a table starts afresh
        test::UseLanguage("E");
        // Ten polls and cycles put the run past the start-up window in which changes are held; the
        // "too early after start" case lowers both to 2.
        Ups().cycle.PollCount = 10;
        Ups().cycle.CycleCount = 10;
        Ups().flags = {};
        Ups().flags.UtilityOk = Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
        // The last round equals the current flags, so a pass with no change logs nothing.
        SetFlagsAtLastRound(Ups().flags);
    }
    test::TempProgramFolder pf;
    std::unique_ptr<test::FolderObjects> fresh;
};

struct Case {
    const char* name;
    std::function<void()> change;  // applied to UpsFlags (and settings) after the baseline
    QStringList log;
    // Mail numbers in the order DetectEvents asked for them.
    QList<int> mails;
    // The value DetectEvents is expected to return.
    bool popup;
    QString stateLine;
};

}  // namespace

TEST_F(Detect, OnePassPerCase)
{
    // Entries follow the order of the rules, not the order the flags were set: utility failure
    // before low battery, and utility normal before low battery resolved.
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, {}, {}, false, {}},
        {"utility fails, pop-ups off",
         [] { Ups().flags.UtilityOk = kFalse; },
         {"Attention! Utility Power Failure!"},
         {1},
         false,
         {}},
        {"utility fails, pop-ups on",
         [] {
             Ups().flags.UtilityOk = kFalse;
             test::ChangeSettings([](Settings& s) { s.popupWarnings = true; });
         },
         {"Attention! Utility Power Failure!"},
         {1},
         true,
         {}},
        {"utility fails and battery low in one pass: an entry each, in rule order, both mails asked",
         [] {
             Ups().flags.UtilityOk = kFalse;
             Ups().flags.BattLow = kTrue;
         },
         {"Attention! Utility Power Failure!", "Attention! Low Battery!"},
         {1, 2},
         true,
         {}},
        {"shutdown active pops up even with pop-ups off",
         [] { Ups().flags.ShutdownActive = kTrue; },
         {"UPS Shutdown Starting!"},
         {},
         true,
         {}},
        {"communications lost sets the state line",
         [] { Ups().flags.CommOk = kFalse; },
         {"Communications Failure With UPS!"},
         {},
         false,
         "Communications Failure With UPS!"},
        {"battery low over, utility back: mails 3 then 4",
         [] {
             // Instead of touching the current flags, this case rewrites the last round as on
             // battery and low, so the unchanged baseline now reads as both recoveries.
             UpsFlagsRec before = FlagsAtLastRound();
             before.UtilityOk = kFalse;
             before.BattLow = kTrue;
             SetFlagsAtLastRound(before);
         },
         {"Utility Power Normal!", "Low Battery Resolved!"},
         {3, 4},
         true,
         {}},
        {"every later rule in order",
         [] { Ups().flags.BoostActive = Ups().flags.TrimActive = Ups().flags.SelfTest = Ups().flags.UpsFault = kTrue; },
         {"UPS Boost", "UPS Trim", "UPS Self Test!", "Attention! UPS Failure"},
         {},
         false,
         {}},
        {"too early after start: held, mail and pop-up as usual",
         [] {
             // At 2 polls and cycles the start has not settled: the entry is held back, but the
             // mail and the pop-up still happen.
             Ups().cycle.PollCount = 2;
             Ups().cycle.CycleCount = 2;
             Ups().flags.BattLow = kTrue;
         },
         {},
         {2},
         true,
         {}},
        {"Chinese texts",
         [] {
             test::UseLanguage("C");
             Ups().flags.UtilityOk = kFalse;
         },
         {QString::fromUtf8("市电中断")},
         {1},
         false,
         {}},
        {"a change of an untested slot is only copied", [] { Ups().flags.Spare9 = kTrue; }, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Pop-ups are off for each case before its change runs; the "pop-ups on" case turns them
        // back on inside change.
        test::ChangeSettings([](Settings& s) { s.popupWarnings = false; });
        ClearStateLineText();
        c.change();
        Ups().publish();
        // change, then publish, then DetectEvents: the pass sees only what was published.
        EXPECT_EQ(DetectEvents(), c.popup) << c.name;
        EXPECT_EQ(logged, c.log) << c.name;
        EXPECT_EQ(TakeEmailRequests(), c.mails) << c.name;
        EXPECT_EQ(StateLineText(), c.stateLine) << c.name;
        // Every pass, whatever it logged, leaves the current flags as the last round, including a
        // change only to Spare9.
        EXPECT_TRUE(FlagsAtLastRound() == Ups().flags) << c.name;
    }
}

// The event log cannot be written (no data folder yet): the change is still
// taken once, and written with the moment it was found when the log works.
TEST_F(Detect, ChangeThatCannotBeLoggedNowIsTakenOnceAndKeepsItsTime)
{
    QStringList said;
    // Reports from trouble are collected in said during the test.
    trouble::CaptureTo(&said);
    clock::setFixed(QDateTime(QDate(2007, 5, 3), QTime(10, 0, 0)));
    Ups().flags.UtilityOk = kFalse;
    Ups().publish();
    // There is no data folder yet, so the entry cannot be written; the change is still taken, its
    // mail is asked, and RecordsFailing reports the failure.
    DetectEvents();
    EXPECT_TRUE(FlagsAtLastRound() == Ups().flags);
    EXPECT_EQ(TakeEmailRequests(), QList<int>({1}));
    EXPECT_TRUE(RecordsFailing());

    clock::advanceSeconds(11);
    Ups().publish();
    // Eleven seconds later the flags equal the last round, so nothing is found and no second mail
    // is asked.
    DetectEvents();
    EXPECT_TRUE(TakeEmailRequests().isEmpty());  // not found again

    QDir().mkpath(pf.file("data"));
    // A copy of the built database gives the log somewhere to write.
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::advanceSeconds(30);
    // The held failure entry is written now, 41 seconds after it was found (11 + 30), yet keeps
    // 10:00:00.
    RetryHeldEntries();  // as the host does after a poll
    Ups().flags.UtilityOk = kTrue;
    Ups().publish();
    DetectEvents();
    std::vector<EventRow> rows;
    ASSERT_TRUE(ReadEventRows(rows));
    ASSERT_EQ(rows.size(), 2u);
    // The first row carries the moment the change was found; the second, the utility coming back,
    // carries 10:00:41.
    EXPECT_EQ(rows[0].time, QTime(10, 0, 0));
    EXPECT_EQ(rows[0].text, "Attention! Utility Power Failure!");
    EXPECT_EQ(rows[1].time, QTime(10, 0, 41));
    EXPECT_EQ(rows[1].text, "Utility Power Normal!");
    EXPECT_FALSE(RecordsFailing());
    trouble::CaptureTo(nullptr);
}

// The first cycles after start: what changes is held, with its time, and
// written once the start has settled; only the link coming up at start is
// no event.
TEST_F(Detect, ChangesOfTheFirstCyclesAreHeldNotDropped)
{
    struct Step {
        std::function<void()> change;
        QStringList logged;  // after this pass
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // As right after start: no polls or cycles, only utility good, and an empty last round.
    const auto startState = [] {
        Ups().cycle.PollCount = Ups().cycle.CycleCount = 0;
        Ups().flags = {};
        Ups().flags.UtilityOk = kTrue;
        SetFlagsAtLastRound({});
    };
    const auto goodReply = [](bool onBattery) {
        // A good reply counts both a cycle and a poll.
        ++Ups().cycle.CycleCount;
        ++Ups().cycle.PollCount;
        Ups().flags.CommOk = Ups().flags.OutputOn = kTrue;
        Ups().flags.UtilityOk = onBattery ? kFalse : kTrue;
    };
    const auto lost = [] {
        // A lost reply counts a cycle but no poll.
        ++Ups().cycle.CycleCount;
        Ups().flags.CommOk = kFalse;
    };
    // logged accumulates over the passes of a case. Started on battery, the failure is logged on
    // the third good reply, once the start has settled; lost after one good reply, the failure is
    // logged on the second lost pass, and the next good reply adds Communications Normal.
    const std::vector<Case> cases = {
        {"a normal start logs nothing",
         {{[] {}, {}},
          {[&] { goodReply(false); }, {}},
          {[&] { goodReply(false); }, {}},
          {[&] { goodReply(false); }, {}}}},
        {"started on battery: the first good reading's state is logged once settled",
         {{[] {}, {}},
          {[&] { goodReply(true); }, {}},
          {[&] { goodReply(true); }, {}},
          {[&] { goodReply(true); }, {"Attention! Utility Power Failure!"}}}},
        {"the device lost after the first good reply, and back",
         {{[] {}, {}},
          {[&] { goodReply(false); }, {}},
          {lost, {}},
          {lost, {"Communications Failure With UPS!"}},
          {[&] { goodReply(false); }, {"Communications Failure With UPS!", "Communications Normal!"}}}},
    };
    for (const Case& c : cases) {
        SetUp();
        startState();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].change();
            Ups().publish();
            DetectEvents();
            EXPECT_EQ(logged, c.steps[i].logged) << c.name << ", pass " << i;
        }
    }
}

TEST_F(Detect, HeldEntriesKeepTheirOwnTime)
{
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::setFixed(QDateTime(QDate(2007, 5, 3), QTime(10, 0, 0)));
    // One poll and cycle hold both changes found at 10:00:00.
    Ups().cycle.PollCount = Ups().cycle.CycleCount = 1;
    Ups().flags.UtilityOk = kFalse;
    Ups().flags.BattLow = kTrue;
    Ups().publish();
    DetectEvents();
    clock::advanceSeconds(1);
    // A second later, at three cycles, both held entries are written with the time they were
    // found, not with 10:00:01.
    Ups().cycle.CycleCount = 3;
    Ups().publish();
    DetectEvents();
    std::vector<EventRow> rows;
    ASSERT_TRUE(ReadEventRows(rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "Attention! Utility Power Failure!");
    EXPECT_EQ(rows[1].text, "Attention! Low Battery!");
    EXPECT_EQ(rows[0].time, QTime(10, 0, 0));
    EXPECT_EQ(rows[1].time, QTime(10, 0, 0));
    clock::useSystem();
}

TEST(CountdownMessage, JoinsTheTextsWithoutSeparators)
{
    test::UseLanguage("E");
    // The number is placed between EventText(18) and EventText(19) with nothing added; the space
    // before it comes from the first text.
    EXPECT_EQ(CountdownMessage(57), QString::fromUtf8("Warning！Shutdown after 57 second!"));
    test::UseLanguage("C");
    EXPECT_EQ(CountdownMessage(5), QString::fromUtf8("警告！系统将会在5秒后关闭"));
}
