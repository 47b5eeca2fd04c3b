// Detect against the UPS simulator on a pty: each family is found by its own
// replies, a silent device costs a bounded time and is named, a device
// another program holds is skipped without a byte written to it, and Cancel
// ends the run at once.
#include "config/detect.h"
#include "config/loadconfig.h"
#include "platform/serialport.h"
#include "support/settingsaid.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace ups;

namespace {

constexpr int kBound = 30000;  // generous: the machine is shared

struct Outcome {
    DetectResult result;
    bool done = false;
    QStringList progress;
    qint64 ms = 0;
};

Outcome detect(const QStringList& devices, DetectBounds bounds = {})
{
    Outcome run;
    Detector d;
    QElapsedTimer t;
    t.start();
    d.start(
        devices, [&](const QString& dev, const QString& model) { run.progress << model + " on " + dev; },
        [&](const DetectResult& r) { run.result = r, run.done = true; }, bounds);
    EXPECT_TRUE(test::WaitFor([&] { return run.done; }, kBound));
    run.ms = t.elapsed();
    return run;
}

struct DetectTest : ::testing::Test {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link = runtime.file("ttyUPS");
};

}  // namespace

TEST_F(DetectTest, EachFamilyIsFoundByItsOwnReplies)
{
    struct Case {
        const char* model;
        const char* identity;
    };
    // Families that share a query (Q1; the frame of "Y") are told apart by
    // the reply that names the unit.
    const Case cases[] = {
        {"ON LINE", "LINE-SIM OL-2000"},   {"BACKUP", "STANDBY650 SIMULATED POWER"}, {"VESPERA", "SIMV1000 SIMPOWER"},
        {"Smart-UPS", "Smart-UPS KORVEN"}, {"BACKUP2", "SIMB2600 SIMPOWER"},         {"SMART UPS", "SIM SMART 1500"},
    };
    for (const Case& c : cases) {
        test::SimProcess sim(c.model, link, runtime.file("sim.out"));
        ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
        const Outcome run = detect({link});
        ASSERT_TRUE(run.result.found) << c.model << sim.out().toStdString();
        EXPECT_EQ(run.result.found->model, c.model);
        EXPECT_EQ(run.result.found->device, link);
        EXPECT_EQ(run.result.found->identity, c.identity) << c.model;
        EXPECT_FALSE(run.progress.isEmpty());
    }
}

TEST_F(DetectTest, ASilentDeviceIsBoundedAndNamed)
{
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    ASSERT_TRUE(sim.control("silent on", kBound));
    const QString missing = runtime.file("ttyUSB9");
    // Every family is tried, each within its bound; the missing device too.
    Outcome run = detect({link, missing}, {400, 30000});
    EXPECT_FALSE(run.result.found);
    EXPECT_FALSE(run.result.timedOut);
    ASSERT_EQ(run.result.tried.size(), 2);
    EXPECT_EQ(run.result.tried[0].device, link);
    EXPECT_EQ(run.result.tried[0].outcome, DetectTried::Silent);
    EXPECT_EQ(run.result.tried[1].outcome, DetectTried::Missing);
    EXPECT_EQ(run.progress.size(), 6);  // one per family with a key
    EXPECT_LT(run.ms, kBound / 2);      // bounded: a try that waited for an answer would never end
    // The whole run stops at its own bound, whatever is left to try.
    run = detect({link, link + "-again"}, {2000, 700});
    EXPECT_TRUE(run.result.timedOut);
    EXPECT_LT(run.ms, kBound / 2);
}

TEST_F(DetectTest, ADeviceAnotherProgramHoldsIsSkippedUntouched)
{
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    QFile held(link);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    const qsizetype from = sim.mark();
    const Outcome run = detect({link});
    EXPECT_FALSE(run.result.found);
    ASSERT_EQ(run.result.tried.size(), 1);
    EXPECT_EQ(run.result.tried[0].outcome, DetectTried::Busy);
    EXPECT_EQ(sim.out().indexOf("RX ", from), -1);
    // Let go, it is found.
    held.close();
    EXPECT_TRUE(detect({link}).result.found);
}

TEST_F(DetectTest, CancelEndsTheRunAtOnce)
{
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    ASSERT_TRUE(sim.control("silent on", kBound));
    Detector d;
    QList<DetectResult> told;
    int tries = 0;
    auto start = [&] {
        d.start(
            {link}, [&](const QString&, const QString&) { ++tries; }, [&](const DetectResult& r) { told << r; });
    };
    start();
    ASSERT_TRUE(test::WaitFor([&] { return tries >= 2; }, kBound));  // a try under way
    d.cancel();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].cancelled);
    EXPECT_FALSE(d.running());
    // The device is free again, and a new run is the only one heard from.
    QFile again(link);
    ASSERT_TRUE(again.open(QIODevice::ReadWrite));
    EXPECT_EQ(::flock(again.handle(), LOCK_EX | LOCK_NB), 0);
    again.close();
    ASSERT_TRUE(sim.control("silent off", kBound));
    start();
    ASSERT_TRUE(test::WaitFor([&] { return !d.running(); }, kBound));
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].found);
}

TEST_F(DetectTest, TheMonitorsOwnPortIsLentAndGivenBack)
{
    test::SimProcess sim("VESPERA", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    pf.writeFile("Power.INI", "[Ports]\nCOM1=" + link.toUtf8() + "\n");
    test::SetPort(Port::Com(1));
    ASSERT_TRUE(Serial().open(link, 2400));
    const Outcome run = detect({link});
    ASSERT_TRUE(run.result.found);
    EXPECT_EQ(run.result.found->model, "VESPERA");
    EXPECT_TRUE(Serial().isOpen());
    Serial().close();
}
