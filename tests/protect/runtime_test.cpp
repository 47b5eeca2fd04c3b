#include "config/loadconfig.h"
#include "link/sample.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/countdown.h"
#include "protect/events.h"
#include "protect/news.h"
#include "protect/runtime.h"
#include "support/configaid.h"
#include "support/dischargereplay.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// A battery by Peukert's law: 600 s to battery low at full load.
constexpr double kE = 600, kK = 1.3;
double trueSeconds(double load) { return kE * std::pow(100 / load, kK); }

Discharge toLow(double load, double fraction = 1)
{
    return {QDateTime(QDate(2026, 12, 1), QTime(3, 0)), load, trueSeconds(load) * fraction, fraction, true};
}

}  // namespace

TEST(RuntimeModel, DatasheetTakesTwoPointsAsMinutesAtALoad)
{
    const std::optional<RuntimeModel> m = DatasheetModel(QStringLiteral("5,100, 15,50"));
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->secondsAt(100), 300, 1e-6);
    EXPECT_NEAR(m->secondsAt(50), 900, 1e-6);
    EXPECT_NEAR(m->exponent, std::log(3) / std::log(2), 1e-9);
    for (const char* bad :
         {"", "5,100", "5,100,15,50,1", "a,100,15,50", "5,100,15,100", "0,100,15,50", "5,-100,15,50", "5,100,15,500"})
        EXPECT_FALSE(DatasheetModel(QString::fromLatin1(bad))) << bad;
}

TEST(RuntimeModel, LearnsFromTwoFullDischargesAtDifferentLoads)
{
    EXPECT_FALSE(LearnedModel({toLow(30)}));
    EXPECT_FALSE(LearnedModel({toLow(30), toLow(35)}));  // loads too close to tell the exponent
    Discharge shortOne = toLow(90);
    shortOne.seconds = 170;  // under 3 minutes: not counted
    EXPECT_FALSE(LearnedModel({toLow(30), shortOne}));

    // Started from a part-charged battery: the time is scaled to a full one.
    const std::optional<RuntimeModel> m = LearnedModel({toLow(30), toLow(70, 0.6)});
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->fullLoadSeconds, kE, 1e-6);
    EXPECT_NEAR(m->exponent, kK, 1e-9);

    // A discharge the utility ended after longer than the model allows
    // stretches it; one within the model changes nothing.
    Discharge restored{QDateTime(QDate(2026, 12, 2), QTime(3, 0)), 50, trueSeconds(50) * 1.2, 1, false};
    const std::optional<RuntimeModel> stretched = LearnedModel({toLow(30), toLow(70), restored});
    ASSERT_TRUE(stretched);
    EXPECT_NEAR(stretched->secondsAt(50), trueSeconds(50) * 1.2, 1e-6);
    restored.seconds = trueSeconds(50) * 0.5;
    EXPECT_EQ(LearnedModel({toLow(30), toLow(70), restored}), m);
}

TEST(RuntimeModel, FileRoundTripsAndRefusesDamage)
{
    const QList<Discharge> seen{toLow(30),
                                {QDateTime(QDate(2026, 12, 2), QTime(4, 5), Qt::UTC), 55.5, 400, 0.8, false}};
    const std::optional<QList<Discharge>> back = DischargesFromJson(DischargesToJson(seen));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ((*back)[1].loadPct, 55.5);
    EXPECT_FALSE((*back)[1].reachedLow);
    EXPECT_TRUE((*back)[0].reachedLow);
    EXPECT_EQ((*back)[0].at, seen[0].at);
    for (const char* bad :
         {"", "{", "[]", R"({"version":2,"discharges":[]})",
          R"({"version":1,"discharges":[{"at":"x","load":1,"seconds":1,"start":1,"end":"low"}]})",
          R"({"version":1,"discharges":[{"at":"2026-12-01T03:00:00Z","load":1,"seconds":1,"start":0,"end":"low"}]})",
          R"({"version":1,"discharges":[{"at":"2026-12-01T03:00:00Z","load":1,"seconds":1,"start":1,"end":"?"}]})"})
        EXPECT_FALSE(DischargesFromJson(bad)) << bad;
}

TEST(RuntimeEstimate, MovesAtMostATenthPerPollAtASteadyLoadAndNeverBelowZero)
{
    RuntimeEstimator est;
    const QDateTime t0(QDate(2026, 12, 13), QTime(2, 0));
    EXPECT_FALSE(est.observe(0, t0, false, 40, false));
    EXPECT_FALSE(est.secondsLeft());  // nothing learned, no datasheet: unknown

    est.setDischarges({toLow(30), toLow(70)});
    est.observe(500, t0, false, 40, false);
    ASSERT_TRUE(est.secondsLeft());
    EXPECT_NEAR(*est.secondsLeft(), trueSeconds(40), 1e-6);

    // On battery at 40 %, polled twice a second, then a glitch of the
    // reading within the same load.
    qint64 ms = 500;
    double prev = *est.secondsLeft();
    for (int i = 0; i < 400; ++i) {  // 200 s: long enough to learn from
        ms += 500;
        est.observe(ms, t0.addMSecs(ms), true, i == 100 ? 43 : 40, false);
        const double now = *est.secondsLeft();
        EXPECT_LE(std::fabs(now - prev), 0.1 * prev + 1e-9) << i;
        EXPECT_GE(now, 0);
        prev = now;
    }
    // A new load is followed at once.
    ms += 500;
    est.observe(ms, t0.addMSecs(ms), true, 90, false);
    EXPECT_NEAR(*est.secondsLeft(), est.fraction() * trueSeconds(90), 1e-6);
    // The UPS says battery low: nothing left, and that discharge is learned.
    ms += 500;
    EXPECT_TRUE(est.observe(ms, t0.addMSecs(ms), true, 90, true));
    EXPECT_EQ(*est.secondsLeft(), 0);
    EXPECT_EQ(est.discharges().size(), 3);
    EXPECT_TRUE(est.discharges().back().reachedLow);
}

TEST(RuntimeEstimate, LimitHoldsForTheRestOfTheDischargeOnly)
{
    RuntimeEstimator est;
    RuntimeEstimator::Settings s;
    s.limitSeconds = 300;
    est.setSettings(s);
    const QDateTime t0(QDate(2026, 12, 13), QTime(2, 0));
    // Unknown estimate: never below the limit.
    est.observe(0, t0, true, 100, false);
    EXPECT_FALSE(est.belowLimit());

    s.datasheet = RuntimeModel{600, 1.3};
    est.setSettings(s);
    est.observe(1000, t0, false, 100, false);  // 600 s at full load
    EXPECT_FALSE(est.belowLimit());            // on utility power
    qint64 ms = 1000;
    while (!est.belowLimit() && ms < 1000000)
        est.observe(ms += 1000, t0, true, 100, false);
    EXPECT_NEAR((ms - 1000) / 1000.0, 300, 2);
    est.observe(ms += 1000, t0, true, 10, false);  // the load drops: the estimate grows again
    EXPECT_TRUE(est.belowLimit());
    est.observe(ms += 1000, t0, false, 10, false);
    EXPECT_FALSE(est.belowLimit());
}

// The poll's part: Runtime Left raises the battery-low flag, so the event and
// the countdown follow as if the UPS had said it.
TEST(RuntimeEstimate, RuntimeLeftRaisesBatteryLowThroughTheEvents)
{
    test::TempProgramFolder pf;
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(2, 0)));
    pf.writeFile("Power.INI", "[Config]\nRuntime Left=4\n[Battery]\nRuntime=10,100,30,50\n");
    test::ReloadSettings();
    QDir().mkpath(pf.file("data"));
    QStringList logged;
    QObject listening;
    QObject::connect(&News(), &ProtectNews::eventHappened, &listening,
                     [&](const EventHappened& e) { logged << e.text; });
    test::UseLanguage("E");
    Ups().cycle.PollCount = Ups().cycle.CycleCount = 10;
    Ups().flags = {};
    Ups().flags.UtilityOk = Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
    SetFlagsAtLastRound(Ups().flags);
    Ups().status.LoadPct = 100;  // 10 minutes
    Ups().publish();
    DetectEvents();
    Ups().flags.UtilityOk = kFalse;
    Ups().publish();
    DetectEvents();
    EXPECT_EQ(logged, QStringList{"Attention! Utility Power Failure!"});
    for (int s = 0; s < 7 * 60 && !BatteryLow(); ++s) {
        clock::advanceSeconds(1);
        Ups().publish();
        DetectEvents();
    }
    EXPECT_TRUE(BatteryLow());
    EXPECT_EQ(Ups().flags.BattLow, kFalse);  // an input of protection, not the UPS's flag
    EXPECT_EQ(logged.last(), "Attention! Low Battery!");
    EXPECT_NEAR(*Runtime().secondsLeft(), 240, 10);
}

// The estimate's own battery-low mark is no reading: an outage it cuts short
// is a lower bound, not a full discharge, so the learned model keeps its size
// when the replies after the mark carry no low bit or none comes at all.
TEST(RuntimeEstimate, OwnBatteryLowMarkIsNotLearnedAsTheUpsSayingIt)
{
    enum class After { RotationWithoutLowBit, MissedReply };
    for (const After after : {After::RotationWithoutLowBit, After::MissedReply}) {
        SCOPED_TRACE(static_cast<int>(after));
        test::TempProgramFolder pf;  // each pass starts afresh
        clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(2, 0)));
        pf.writeFile("Power.INI", "[Config]\nRuntime Left=4\n");
        test::ReloadSettings();
        QDir().mkpath(pf.file("data"));
        const QList<Discharge> learned{toLow(30), toLow(70)};
        pf.writeFile("data/runtime.json", DischargesToJson(learned));
        const std::optional<RuntimeModel> before = LearnedModel(learned);
        ASSERT_TRUE(before);
        test::UseLanguage("E");
        Ups().cycle.PollCount = Ups().cycle.CycleCount = 10;
        // A status reply that says nothing of the battery's charge.
        auto reply = [](bool utility, LinkNews news = LinkNews::Good) {
            UpsSample s;
            if (news == LinkNews::Good) {
                s.set(Flag::UtilityOk, utility);
                s.set(Flag::InputOk, utility);
                s.set(Flag::OutputOn, true);
                s.set(Field::LoadPct, 100);
            }
            s.link = news;
            CommitSample(s);
            SetFlagsAtLastRound(Ups().flags);
            clock::advanceSeconds(1);
            Ups().publish();
            DetectEvents();
        };
        reply(true);
        int s = 0;
        for (; s < 15 * 60 && !BatteryLow(); ++s)
            reply(false);
        ASSERT_TRUE(BatteryLow());  // the estimate's (600 s at full load, 4 min limit)
        EXPECT_EQ(Ups().flags.BattLow, kFalse);
        EXPECT_NEAR(s, 360, 10);
        for (int i = 0; i < 20; ++i)
            reply(false, after == After::MissedReply && i == 0 ? LinkNews::Miss : LinkNews::Good);
        reply(true);
        ASSERT_EQ(Runtime().discharges().size(), 3);
        EXPECT_FALSE(Runtime().discharges().last().reachedLow);
        EXPECT_EQ(Runtime().model(), before);
    }
}

TEST(RuntimeEstimate, DamagedFileIsSetAsideAndSaidOnce)
{
    test::TempProgramFolder pf;
    QStringList said;
    trouble::CaptureTo(&said);
    QDir().mkpath(pf.file("data"));
    pf.writeFile("data/runtime.json", "{not json");
    Ups().publish();
    ObserveRuntime();
    Ups().publish();
    ObserveRuntime();
    trouble::CaptureTo(nullptr);
    EXPECT_EQ(said.size(), 1);
    EXPECT_FALSE(QFile::exists(pf.file("data/runtime.json")));
    EXPECT_EQ(QDir(pf.file("data")).entryList({"runtime.json.corrupt-*"}).size(), 1);
    EXPECT_TRUE(Runtime().discharges().isEmpty());
}

// Learned at 30 % and 70 % load, the estimate at 50 % is within a fifth of
// the simulated battery's own time to battery low along the discharge.
TEST(RuntimeEstimate, ReplayedDischargesPredictAnotherLoad)
{
    for (double peukert : {1.1, 1.25, 1.4}) {
        upssim::Battery b;
        b.fullLoadSeconds = 1200;
        b.peukert = peukert;
        test::DischargeReplay r(b, b.rechargeSeconds);
        r.mains(3600);
        const std::vector<test::ReplayCheck> first = r.discharge(30, {0.5});
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(std::isnan(first[0].estimate)) << "unknown before learning";
        r.mains(6 * 3600);
        r.discharge(70);
        r.mains(6 * 3600);
        for (const test::ReplayCheck& c : r.discharge(50, {0.25, 0.5, 0.75}))
            EXPECT_LT(std::fabs(c.error()), 0.20)
                << peukert << " at " << c.at << ": " << c.estimate << " s for " << c.trueLeft << " s";
    }
}
