/*
 * Tests the Smart protocol: the status-code table, each rotation step's decoding of a reply, and
 * the full polling rotation against a simulated unit behind a fake serial port. Each reply goes to
 * DecodeSmartReply for the current SmartStep. A reply can be taken, which fills a reading or the
 * flags, or ignored, which leaves the step as it is. It can also be refused, which resets the step
 * to 0, the "Y" sync. The rotation tests drive PollCycle and check the texts written, the
 * readings, the identity fields and the poll interval. That interval is 250 ms in the rotation,
 * 1000 ms while the identity is read and 3000 ms while the link is down.
 */
#include "support/fakeserial.h"
#include "support/settingsaid.h"
#include "flagletters.h"
#include "link/cycle.h"
#include "link/settings.h"
#include "link/smartups.h"
#include "link/status.h"
#include "support/tempfolder.h"
#include "support/tempfolder.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace ups;

TEST(SmartStatusCodes, EveryRowOfTheTable)
{
    // K marks rows where the utility flag must keep its old value. Each row runs with the old
    // value 0 and with 1, so "unchanged" can be told apart from a fixed result.
    constexpr int K = 2;  // unchanged
    struct {
        const char* code;
        int utility;
        int16_t out, test, fault, low;
    } rows[] = {
        {"08", 1, kTrue, kFalse, kFalse, kFalse},  {"0A", 1, kTrue, kFalse, kFalse, kFalse},
        {"0C", 1, kTrue, kFalse, kFalse, kFalse},  {"10", 0, kTrue, kFalse, kFalse, kFalse},
        {"11", 0, kTrue, kTrue, kFalse, kFalse},   {"88", 0, kFalse, kFalse, kTrue, kFalse},
        {"20", K, kTrue, kFalse, kFalse, kFalse},  {"50", K, kTrue, kFalse, kFalse, kTrue},
        {"18", K, kFalse, kFalse, kFalse, kFalse}, {"0a", K, kFalse, kFalse, kFalse, kFalse},
    };
    for (int before : {0, 1}) {
        for (const auto& r : rows) {
            const auto fresh = test::MakeFolderObjects();
            Ups().flags.UtilityOk = vb(before);
            Ups().flags.OutputOn = kFalse;
            // The preset values mostly differ from what the rows expect, which shows the decoder
            // wrote each flag and did not simply leave it.
            Ups().flags.SelfTest = Ups().flags.UpsFault = Ups().flags.BattLow = kTrue;
            // Two misses already counted: the code must reset MissCount to 0, as a good reply
            // does.
            Ups().cycle.MissCount = 2;
            ApplySmartStatus(r.code);
            // For example row "20" expects UtilityOk true when run with before 1 and false with
            // before 0, and row "08" expects true both times.
            const int16_t utility = r.utility == K ? vb(before) : vb(r.utility);
            EXPECT_EQ(Ups().flags.UtilityOk, utility) << r.code << " before " << before;
            EXPECT_EQ(Ups().flags.OutputOn, r.out) << r.code;
            EXPECT_EQ(Ups().flags.SelfTest, r.test) << r.code;
            EXPECT_EQ(Ups().flags.UpsFault, r.fault) << r.code;
            EXPECT_EQ(Ups().flags.BattLow, r.low) << r.code;
            // Every two-character code marks the link good but leaves PollCount.
            EXPECT_EQ(Ups().flags.CommOk, kTrue) << r.code;
            EXPECT_EQ(Ups().status.LinkState, 12) << r.code;
            EXPECT_EQ(Ups().cycle.MissCount, 0) << r.code;
            EXPECT_TRUE(Ups().cycle.IdentArmed) << r.code;
            EXPECT_EQ(Ups().cycle.PollCount, 0) << r.code;
        }
    }
    // "00": utility follows the last input voltage.
    for (float in : {49.9f, 50.0f}) {
        const auto fresh = test::MakeFolderObjects();
        Ups().status.InVolt = in;
        ApplySmartStatus("00");
        EXPECT_EQ(Ups().flags.UtilityOk, vb(in >= 50)) << in;
        EXPECT_EQ(Ups().flags.OutputOn, kFalse);
    }
}

TEST(SmartReplies, AcceptedAndRejectedByStep)
{
    struct {
        int step;
        const char* reply;
        // A wrong shape resets the step to 0. For example at step 3 the three-character "230"
        // resets while the five-character "231.5" keeps step 3. At step 10 a 12-character name
        // resets while 13 characters are kept.
        int stepAfter;  // -1: unchanged
    } rows[] = {
        {2, "08", -1},
        {2, "08!", 0},
        {2, "8", 0},
        {3, "231.5", -1},
        {3, "23X.5", -1},
        {3, "230", 0},
        {4, "229.0", -1},
        {4, "229.00", 0},
        {5, "045.0", -1},
        {5, "45", 0},
        {6, "27.40", -1},
        {6, "27,4", 0},
        {7, "100", -1},
        {7, "", 0},
        {8, "50.00", -1},
        {9, "035.0", -1},
        {9, "warm", 0},
        {10, "SIM SMART 150", -1},
        {10, "SIM SMART 15", 0},
        {11, "SIMPOWER", -1},
        {11, "SIMPOWR", 0},
        {12, "SN0000012345", -1},
        {12, "SN000001234", 0},
        {0, "garbage", -1},
        {30, "garbage", -1},
    };
    for (const auto& r : rows) {
        // Every row gets its own folder and fake port, so no row sees state left by another.
        test::TempProgramFolder pf;
        test::InstallFakeSerial();
        ups::test::SetModelKey("SMART UPS");
        ups::test::SetPort(Port::Com(1));
        Ups().io.SmartStep = r.step;
        DecodeSmartReply(r.reply);
        EXPECT_EQ(Ups().io.SmartStep, r.stepAfter < 0 ? r.step : r.stepAfter) << r.step << " " << r.reply;
    }

    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    ups::test::SetModelKey("SMART UPS");
    ups::test::SetPort(Port::Com(1));
    Ups().io.SmartStep = 3;
    DecodeSmartReply("231.5");
    EXPECT_EQ(Ups().status.InVolt, 231.5f);
    EXPECT_EQ(Ups().flags.InputOk, kTrue);
    // A 5-character text that is no number is ignored, not a resync.
    DecodeSmartReply("23X.5");
    EXPECT_EQ(Ups().status.InVolt, 231.5f);
    // Three characters to "L": back to "Y" and the rest of the input read away.
    port->input = "junk-left";
    // The leftover input is drained with exactly one more read, leaving nothing behind.
    const int readsBefore = port->reads;
    DecodeSmartReply("230");
    EXPECT_EQ(Ups().io.SmartStep, 0);
    EXPECT_EQ(port->reads, readsBefore + 1);
    EXPECT_TRUE(port->input.isEmpty());
    Ups().io.SmartStep = 10;
    // At step 10 a 15-character name is taken as it stands.
    DecodeSmartReply("A MODEL NAME 13");
    EXPECT_EQ(Ups().status.ModelName, "A MODEL NAME 13");
}

TEST(SmartReplies, GoldenRepliesEachStepTakesIgnoresOrRefuses)
{
    using R = UpsStatusRec;
    // The reading each step fills; the status step sets the flags instead.
    const QMap<int, float R::*> field{
        {3, &R::InVolt},     {4, &R::OutVolt},   {5, &R::LoadPct},     {6, &R::BattVolt},
        {7, &R::BattCharge}, {8, &R::Frequency}, {9, &R::Temperature},
    };
    enum Outcome { Taken, Ignored, Refused };
    constexpr float kStale = 111;
    // Flags set after the reply, by their letters (flagletters.h); before it
    // "ULFT". A refused reply sends the rotation back to "Y" and leaves
    // readings, flags and link alone.
    struct {
        int step;
        const char* reply;
        Outcome outcome;
        // The defaults equal the preset state, so a row that gives only step, reply and outcome
        // expects the reading and flags left as they were.
        float value = kStale;
        const char* flags = "ULFT";
    } rows[] = {
        {2, "08", Taken, kStale, "UO"},
        {2, "11", Taken, kStale, "OT"},
        {2, "50", Taken, kStale, "UOL"},  // the utility as it was
        {2, "4A", Taken, kStale, "U"},    // a code not in the table: utility and output as they were
        {2, "0a", Taken, kStale, "U"},
        {2, "Z9", Refused},
        {2, "!8", Refused},  // an alert character left in the reply on the serial link
        {2, "\x7f\x7f", Refused},
        {2, " 8", Refused},
        {2, "8", Refused},
        {2, "080", Refused},
        {3, "231.5", Taken, 231.5f, "ULFTI"},
        {3, "---.-", Ignored},
        {3, "23X.5", Ignored},
        {3, "230", Refused},
        {4, "229.0", Taken, 229},
        {5, "045.0", Taken, 45},
        {5, "45", Refused},
        {6, "27.40", Taken, 27.4f},
        {6, "27,4", Refused},
        {7, "100.0", Taken, 100},
        {8, "50.00", Taken, 50},
        {9, "-05.0", Taken, -5},
        {9, "--.-", Refused},
        {9, "warm", Refused},
    };
    for (const auto& r : rows) {
        test::TempProgramFolder pf;
        test::InstallFakeSerial();
        ups::test::SetModelKey("SMART UPS");
        ups::test::SetPort(Port::Com(1));
        // The preset matches the default flag letters "ULFT" used by every row that does not list
        // its own.
        Ups().flags.UtilityOk = Ups().flags.BattLow = Ups().flags.UpsFault = Ups().flags.SelfTest = kTrue;
        if (field.contains(r.step))
            Ups().status.*field[r.step] = kStale;
        Ups().io.SmartStep = r.step;
        DecodeSmartReply(r.reply);

        const std::string where = std::to_string(r.step) + " " + r.reply;
        // Only a refused reply moves the step, back to 0; taken and ignored replies keep it.
        EXPECT_EQ(Ups().io.SmartStep, r.outcome == Refused ? 0 : r.step) << where;
        if (field.contains(r.step)) {
            EXPECT_EQ(Ups().status.*field[r.step], r.value) << where;
        }
        test::ExpectFlags(r.flags, where);
        // Only a taken status reply at step 2 marks the link good here. A taken reading at steps 3
        // to 9 leaves CommOk false.
        EXPECT_EQ(Ups().flags.CommOk, vb(r.step == 2 && r.outcome == Taken)) << where;
    }
}

// "SX" is not the "SM" a unit answers to "Y", so each sync at step 1 counts one miss.
TEST(SmartReplies, ThreeMissedSyncsClearTheReadings)
{
    const auto fresh = test::MakeFolderObjects();
    Ups().status.InVolt = 230;
    Ups().status.BattCharge = 80;
    Ups().flags.CommOk = kTrue;
    for (int i = 1; i <= 3; ++i) {
        Ups().io.SmartStep = 1;
        DecodeSmartReply("SX");
        EXPECT_EQ(Ups().cycle.MissCount, i);
        // CommOk holds through two misses and drops on the third, which also zeroes the readings.
        EXPECT_EQ(Ups().flags.CommOk, i < 3 ? kTrue : kFalse);
    }
    EXPECT_EQ(Ups().status.InVolt, 0);
    EXPECT_EQ(Ups().status.BattCharge, 0);
}

namespace {

// A unit that answers the one-character queries; `replies` overrides.
struct SmartUnit {
    // Replies are keyed by the exact text written. "\x01" is the query answered with the model
    // name.
    QMap<QByteArray, QByteArray> replies{
        {"Y", "SM"},       {"Q", "08"},           {"L", "230.0"}, {"O", "229.0"}, {"P", "025.0"},
        {"B", "27.40"},    {"f", "100.0"},        {"F", "50.00"}, {"C", "035.0"}, {"\x01", "SIM SMART 1500"},
        {"c", "SIMPOWER"}, {"n", "SN0000012345"},
    };
    QByteArray operator()(const QByteArray& q) const
    {
        // An unknown query gets no bytes at all, as from a silent unit; known replies end in CR
        // LF.
        return replies.contains(q) ? replies.value(q) + "\r\n" : QByteArray();
    }
};

// Joins the writes from index `from` on with single spaces, e.g. writes "Y","Q" give "Y Q".
QByteArray sent(test::FakeSerial* port, qsizetype from)
{
    QByteArray all;
    for (qsizetype i = from; i < port->writes.size(); ++i)
        all += port->writes[i] + " ";
    return all.trimmed();
}

}  // namespace

TEST(SmartRotation, QueriesIdentityAndPacing)
{
    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    port->responder = SmartUnit();
    ups::test::SetModelKey("SMART UPS");
    ups::test::SetPort(Port::Com(1));
    Ups().flags.UtilityOk = kTrue;

    // Ten cycles write one text each: the sync "Y", then Q L O P B f F C, and back to Q.
    for (int i = 0; i < 10; ++i)
        PollCycle();
    // Texts go out without a carriage return; "Y" once, then the readings.
    EXPECT_EQ(sent(port, 0), "Y Q L O P B f F C Q");
    EXPECT_EQ(PollInterval(), 250);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().status.InVolt, 230.0f);
    EXPECT_EQ(Ups().status.OutVolt, 229.0f);
    EXPECT_EQ(Ups().status.LoadPct, 25.0f);
    EXPECT_EQ(Ups().status.BattVolt, 27.4f);
    EXPECT_EQ(Ups().status.BattCharge, 100.0f);
    EXPECT_EQ(Ups().status.Frequency, 50.0f);
    EXPECT_EQ(Ups().status.Temperature, 35.0f);
    // The readings are all in, yet PollCount counts rounds, not replies.
    EXPECT_EQ(Ups().cycle.PollCount, 1);  // one event round so far

    // After the second round the identity is asked for, one text per cycle.
    for (int i = 0; i < 12 && Ups().status.Revision.isEmpty(); ++i)
        PollCycle();
    EXPECT_EQ(Ups().status.ModelName, "SIM SMART 1500");
    EXPECT_EQ(Ups().status.Manufacturer, "SIMPOWER");
    EXPECT_EQ(Ups().status.Revision, "SN0000012345");
    // The three identity queries go out back to back.
    EXPECT_TRUE(sent(port, 0).contains("\x01 c n"));

    // An alert sends the rotation back to the status query.
    const qsizetype mark = port->writes.size();
    // The "!" is read during the next cycle, and that cycle's query is the status one.
    port->input += "!";
    PollCycle();
    EXPECT_EQ(port->writes.last(), "Q");

    // A queued command goes out as it stands; the rotation restarts at "Y".
    Ups().io.PendingCommand = "W";
    PollCycle();
    PollCycle();
    PollCycle();
    // mark + 1 skips the "Q" written by the alert cycle; the next three cycles write the command,
    // then "Y", then "Q".
    EXPECT_EQ(sent(port, mark + 1), "W Y Q");
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
}

TEST(SmartRotation, SilentUnitLosesTheLinkAndSlowsDown)
{
    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    port->responder = SmartUnit();
    ups::test::SetModelKey("SMART UPS");
    ups::test::SetPort(Port::Com(1));
    // Forty cycles run well past the identity read, so the unit is fully known before it goes
    // silent.
    for (int i = 0; i < 40; ++i)
        PollCycle();
    ASSERT_EQ(Ups().flags.CommOk, kTrue);
    ASSERT_GT(Ups().cycle.PollCount, 3);

    port->responder = nullptr;
    const qsizetype mark = port->writes.size();
    for (int i = 0; i < 6; ++i)
        PollCycle();
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_EQ(Ups().status.ModelName, "");
    EXPECT_EQ(Ups().status.BattCharge, 0);
    // mark + 1 skips the first query after the unit went quiet, which is whatever step the
    // rotation was on; every later cycle retries only "Y".
    EXPECT_EQ(sent(port, mark + 1), "Y Y Y Y Y");
    EXPECT_EQ(PollInterval(), 3000);

    // Back again: good from the first status reply; the identity is read
    // anew at 1000 ms a step, then the rotation runs at 250 ms.
    port->responder = SmartUnit();
    PollCycle();
    PollCycle();
    PollCycle();
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    // The link is back after the first status reply, and the identity steps run at the slower 1000
    // ms.
    EXPECT_EQ(PollInterval(), 1000);
    for (int i = 0; i < 3; ++i)
        PollCycle();
    EXPECT_EQ(Ups().status.Revision, "SN0000012345");
    PollCycle();
    EXPECT_EQ(PollInterval(), 250);
}
