/*
 * Checks the path from a decoded reply to the shared monitor state. A family's read fills only an
 * UpsSample. CommitSample then copies the carried fields and applies the sample's link news and
 * counters. The second test commits three misses in a row. Two of them leave the link and the
 * readings standing, and the third drops CommOk, clears the readings and, if the sample asks, the
 * charge. A GoodUncounted sample marks the link good without adding to PollCount.
 */
#include "link/families.h"
#include "link/sample.h"
#include "link/status.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

// A decoder only reads: the reply reaches the monitor's state through the
// commit, and then only what the reply carried.
TEST(UpsSample, ReadingLeavesTheStateAloneUntilCommitted)
{
    const auto fresh = test::MakeFolderObjects();
    // Both values are set before the commit so it can be seen to leave alone the fields the line
    // did not carry.
    Ups().status.BattCharge = 42;
    Ups().status.Temperature = 30;
    const QString line = "(228.0 227.0 230.1 023 50.1 2.27 --.- 00001000\r";
    const FamilyInfo& fam = FamilyOf("ON LINE");
    ASSERT_TRUE(fam.accepts(line));
    UpsSample s;
    fam.read(line, s);
    // After read alone the shared state still shows zero volts, no link and no poll; only the
    // sample holds the reading.
    EXPECT_EQ(Ups().status.InVolt, 0);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_EQ(Ups().cycle.PollCount, 0);
    EXPECT_TRUE(s.carries(Field::InVolt));
    EXPECT_FALSE(s.carries(Field::Temperature));  // dashes: no reading
    // The line has no charge reading, so 42 has to survive the commit below.
    EXPECT_FALSE(s.carries(Field::BattCharge));
    EXPECT_EQ(s.link, LinkNews::Good);

    CommitSample(s);
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().status.Temperature, 30);
    EXPECT_EQ(Ups().status.BattCharge, 42);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().cycle.PollCount, 1);
    // LastSample holds what the latest commit received.
    EXPECT_EQ(LastSample().readings, s.readings);
}

TEST(UpsSample, ThirdMissLosesTheLinkAndMaybeTheCharge)
{
    std::unique_ptr<test::FolderObjects> fresh;
    // The same sequence runs once with the charge cleared on loss and once without, each on fresh
    // objects.
    for (const bool clearsCharge : {true, false}) {
        fresh = test::MakeFolderObjects();
        UpsSample good;
        good.set(Field::InVolt, 230.0f);
        good.set(Field::ModelName, QStringLiteral("X"));
        good.link = LinkNews::Good;
        CommitSample(good);
        // Set after the good commit, so only the loss handling can bring it to zero.
        Ups().status.BattCharge = 80;

        UpsSample miss;
        miss.link = LinkNews::Miss;
        miss.lossClearsCharge = clearsCharge;
        CommitSample(miss);
        CommitSample(miss);
        EXPECT_EQ(Ups().flags.CommOk, kTrue);
        EXPECT_EQ(Ups().status.InVolt, 230);
        // The third miss is the one that drops the link: CommOk false, LinkState 0, InVolt zeroed,
        // model name emptied.
        CommitSample(miss);
        EXPECT_EQ(Ups().flags.CommOk, kFalse);
        EXPECT_EQ(Ups().status.LinkState, 0);
        EXPECT_EQ(Ups().status.InVolt, 0);
        EXPECT_TRUE(Ups().status.ModelName.isEmpty());
        EXPECT_EQ(Ups().status.BattCharge, clearsCharge ? 0 : 80);
    }

    // A status the family counts elsewhere marks the link good, uncounted
    // (the last round's link).
    UpsSample status;
    // PollCount stays at 1: that count came from the good sample of the last loop pass, and the
    // misses added none.
    status.link = LinkNews::GoodUncounted;
    CommitSample(status);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().cycle.MissCount, 0);
    EXPECT_EQ(Ups().cycle.PollCount, 1);
}
