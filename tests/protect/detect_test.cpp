#include "link/status.h"
#include "config/loadconfig.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/email.h"
#include "protect/events.h"
#include "records/records.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace ups;

namespace {

QStringList logged;
bool recordingLogger(const QString& text)
{
    logged << text;
    return true;
}

class Detect : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged.clear();
        SetEventLogger(&recordingLogger);
        TakeEmailRequests();
        ResetEvents();
        test::UseLanguage("E");
        PollCount = 10;
        CycleCount = 10;
        UpsFlags = {};
        UpsFlags.UtilityOk = UpsFlags.OutputOn = UpsFlags.CommOk = kTrue;
        PrevUpsFlags = UpsFlags;
    }
    void TearDown() override { SetEventLogger(nullptr); }
    test::TempProgramFolder pf;
};

struct Case {
    const char* name;
    std::function<void()> change;  // applied to UpsFlags (and settings) after the baseline
    QStringList log;
    QList<int> mails;
    bool popup;
    QString stateLine;
};

}  // namespace

TEST_F(Detect, OnePassPerCase)
{
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, {}, {}, false, {}},
        {"utility fails, pop-ups off",
         [] { UpsFlags.UtilityOk = kFalse; },
         {"Attention! Utility Power Failure!"},
         {1},
         false,
         {}},
        {"utility fails, pop-ups on",
         [] {
             UpsFlags.UtilityOk = kFalse;
             test::ChangeSettings([](Settings& s) { s.popupWarnings = true; });
         },
         {"Attention! Utility Power Failure!"},
         {1},
         true,
         {}},
        {"utility fails and battery low in one pass: an entry each, in rule order, both mails asked",
         [] {
             UpsFlags.UtilityOk = kFalse;
             UpsFlags.BattLow = kTrue;
         },
         {"Attention! Utility Power Failure!", "Attention! Low Battery!"},
         {1, 2},
         true,
         {}},
        {"shutdown active pops up even with pop-ups off",
         [] { UpsFlags.ShutdownActive = kTrue; },
         {"UPS Shutdown Starting!"},
         {},
         true,
         {}},
        {"communications lost sets the state line",
         [] { UpsFlags.CommOk = kFalse; },
         {"Communications Failure With UPS!"},
         {},
         false,
         "Communications Failure With UPS!"},
        {"battery low over, utility back: mails 3 then 4",
         [] {
             PrevUpsFlags.UtilityOk = kFalse;
             PrevUpsFlags.BattLow = kTrue;
         },
         {"Utility Power Normal!", "Low Battery Resolved!"},
         {3, 4},
         true,
         {}},
        {"every later rule in order",
         [] { UpsFlags.BoostActive = UpsFlags.TrimActive = UpsFlags.SelfTest = UpsFlags.UpsFault = kTrue; },
         {"UPS Boost", "UPS Trim", "UPS Self Test!", "Attention! UPS Failure"},
         {},
         false,
         {}},
        {"too early after start: held, mail and pop-up as usual",
         [] {
             PollCount = 2;
             CycleCount = 2;
             UpsFlags.BattLow = kTrue;
         },
         {},
         {2},
         true,
         {}},
        {"Chinese texts",
         [] {
             test::UseLanguage("C");
             UpsFlags.UtilityOk = kFalse;
         },
         {QString::fromUtf8("市电中断")},
         {1},
         false,
         {}},
        {"a change of an untested slot is only copied", [] { UpsFlags.Spare9 = kTrue; }, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        test::ChangeSettings([](Settings& s) { s.popupWarnings = false; });
        StateLineText.clear();
        c.change();
        EXPECT_EQ(DetectEvents(), c.popup) << c.name;
        EXPECT_EQ(logged, c.log) << c.name;
        EXPECT_EQ(TakeEmailRequests(), c.mails) << c.name;
        EXPECT_EQ(StateLineText, c.stateLine) << c.name;
        EXPECT_TRUE(PrevUpsFlags == UpsFlags) << c.name;
    }
}

// The event log cannot be written (no data folder yet): the change is still
// taken once, and written with the moment it was found when the log works.
TEST_F(Detect, ChangeThatCannotBeLoggedNowIsTakenOnceAndKeepsItsTime)
{
    SetEventLogger(nullptr);
    QStringList said;
    trouble::CaptureTo(&said);
    clock::setFixed(QDateTime(QDate(2007, 5, 3), QTime(10, 0, 0)));
    UpsFlags.UtilityOk = kFalse;
    DetectEvents();
    EXPECT_TRUE(PrevUpsFlags == UpsFlags);
    EXPECT_EQ(TakeEmailRequests(), QList<int>({1}));
    EXPECT_TRUE(RecordsFailing());

    clock::advanceSeconds(11);
    DetectEvents();
    EXPECT_TRUE(TakeEmailRequests().isEmpty());  // not found again

    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::advanceSeconds(30);
    RetryHeldEntries();  // as the host does after a poll
    UpsFlags.UtilityOk = kTrue;
    DetectEvents();
    std::vector<EventRow> rows;
    ASSERT_TRUE(ReadEventRows(rows));
    ASSERT_EQ(rows.size(), 2u);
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
    const auto startState = [] {
        PollCount = CycleCount = 0;
        UpsFlags = {};
        UpsFlags.UtilityOk = kTrue;
        PrevUpsFlags = {};
    };
    const auto goodReply = [](bool onBattery) {
        ++CycleCount;
        ++PollCount;
        UpsFlags.CommOk = UpsFlags.OutputOn = kTrue;
        UpsFlags.UtilityOk = onBattery ? kFalse : kTrue;
    };
    const auto lost = [] {
        ++CycleCount;
        UpsFlags.CommOk = kFalse;
    };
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
            DetectEvents();
            EXPECT_EQ(logged, c.steps[i].logged) << c.name << ", pass " << i;
        }
    }
}

TEST_F(Detect, HeldEntriesKeepTheirOwnTime)
{
    SetEventLogger(nullptr);
    QDir().mkpath(pf.file("data"));
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    clock::setFixed(QDateTime(QDate(2007, 5, 3), QTime(10, 0, 0)));
    PollCount = CycleCount = 1;
    UpsFlags.UtilityOk = kFalse;
    UpsFlags.BattLow = kTrue;
    DetectEvents();
    clock::advanceSeconds(1);
    CycleCount = 3;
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
    EXPECT_EQ(CountdownMessage(57), QString::fromUtf8("Warning！Shutdown after 57 second!"));
    test::UseLanguage("C");
    EXPECT_EQ(CountdownMessage(5), QString::fromUtf8("警告！系统将会在5秒后关闭"));
}
