/*
 * Drives the poll cycle end to end against a fake serial port. Most tests build a Link, which
 * installs the fake and sets a model key and COM1. They then run PollCycle a chosen number of
 * times and check two things: the writes the fake recorded and the shared Ups() state. The fake
 * answers a query as it goes out, so each cycle reads the reply to the query sent by the cycle
 * before. The cycle counts in every test follow from that one-cycle lag. Text-status families,
 * frame families, the serial-to-USB fallback and published snapshots are all checked along this
 * one path.
 */
#include "support/fakeserial.h"
#include "support/settingsaid.h"
#include "link/cycle.h"
#include "link/linkio.h"
#include "link/linkstate.h"
#include "link/network.h"
#include "link/sample.h"
#include "link/settings.h"
#include "link/status.h"
#include "link/upsstate.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

// A status line the text families accept: 47 characters with the closing carriage return. Tests
// cut or pad it to build replies of the wrong length or shape.
const QByteArray kLine = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";

// Per-test fixture. Constructing it swaps the serial link for a fake and sets the key and port, so
// a loop that builds a new Link per row gives each row its own setup.
struct Link {
    test::TempProgramFolder pf;
    test::FakeSerial* port = nullptr;
    explicit Link(const char* key)
    {
        port = test::InstallFakeSerial();
        ups::test::SetModelKey(key);
        ups::test::SetPort(Port::Com(1));
        Ups().flags.UtilityOk = kTrue;  // as start-up leaves it
    }
    // Runs PollCycle n times in a row; n of zero or less runs none.
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i)
            PollCycle();
    }
    // Joins the writes from index from onward, each followed by "|", so an expectation reads as
    // the queries in the order sent. Passing a count taken earlier isolates later cycles; from at
    // or past the end gives an empty array.
    QByteArray sent(qsizetype from = 0) const
    {
        QByteArray all;
        for (qsizetype i = from; i < port->writes.size(); ++i)
            all += port->writes[i] + "|";
        return all;
    }
};

// Appends a carriage return to the given bytes; with seven bytes this is the eight-byte frame the
// frame families look for.
QByteArray frameBytes(std::initializer_list<uint8_t> b7)
{
    QByteArray f;
    for (uint8_t b : b7)
        f += static_cast<char>(b);
    return f + '\r';
}

}  // namespace

// Cycle one sends Q1 with nothing to read. Cycle two reads the status line and sends MD. Cycle
// three reads the identity and sends Q1 again. The link is then lost on the third silent cycle in
// a row and regained, with the identity asked again.
TEST(TextStatusCycle, LinkIdentityLossAndRecovery)
{
    Link l("ON LINE");
    // Answers only the status and MD queries; anything else gets an empty reply, which the cycle
    // hears as nothing.
    auto ups = [](const QByteArray& q) -> QByteArray {
        if (q == "Q1\r")
            return kLine;
        if (q == "MD\r")
            return "ACME,X1000,V2\r";
        return {};
    };
    l.port->responder = ups;
    l.cycles(1);
    EXPECT_EQ(PollInterval(), 3000);  // nothing heard yet
    l.cycles(2);
    // The fake answers at once, so each cycle reads the reply to the last.
    EXPECT_EQ(l.sent(), "Q1\r|MD\r|Q1\r|");
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().status.ModelName, "ACME X1000 ");
    EXPECT_EQ(PollInterval(), 500);
    EXPECT_EQ(Ups().cycle.MissCount, 0);  // the identity reply is no miss

    // A nonzero charge, so that its clearing on link loss can be seen.
    Ups().status.BattCharge = 70;
    l.port->responder = nullptr;
    l.cycles(3);  // the first still reads the answer to the last query
    // Two misses in a row still leave CommOk set; the next miss ends the link.
    EXPECT_EQ(Ups().cycle.MissCount, 2);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    // Third miss in a row: CommOk drops and readings, charge and model name are all cleared.
    l.cycles(1);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_EQ(Ups().status.LinkState, 0);
    EXPECT_EQ(Ups().status.InVolt, 0);
    EXPECT_EQ(Ups().status.BattCharge, 0);
    EXPECT_EQ(Ups().status.ModelName, "");
    EXPECT_EQ(PollInterval(), 500);  // slows down from the next cycle on
    l.cycles(1);
    EXPECT_EQ(PollInterval(), 3000);

    // The model name was cleared with the link, so the first good status read queues the identity
    // query again.
    l.port->responder = ups;
    const qsizetype mark = l.port->writes.size();
    l.cycles(3);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(l.sent(mark), "Q1\r|MD\r|Q1\r|");  // identity asked anew
    EXPECT_EQ(PollInterval(), 500);
}

// Only the exact key "BACKUP" selects the "I" identity query; other case forms, "0" and "Backup"
// all get "MD". Two cycles per row: Q1, then the identity query after the status line is read.
TEST(TextStatusCycle, KeysAndTheirIdentityQuery)
{
    struct {
        const char* key;
        const char* ident;
    } rows[] = {{"BACKUP", "I\r"}, {"ON LINE", "MD\r"}, {"on line", "MD\r"}, {"0", "MD\r"}, {"Backup", "MD\r"}};
    for (const auto& r : rows) {
        Link l(r.key);
        l.port->responder = [](const QByteArray& q) { return q == "Q1\r" ? kLine : QByteArray(); };
        l.cycles(2);
        EXPECT_EQ(l.sent(), QByteArray("Q1\r|") + r.ident + "|") << r.key;
    }
}

// An "I" reply without a leading '#' is refused, so the query repeats on every cycle after a good
// status read. Once the fake prefixes '#', the reply is split and no further "I" goes out.
TEST(TextStatusCycle, BackupIdentityWithoutHashIsAskedAgain)
{
    Link l("BACKUP");
    QByteArray ident = "SIMULATED POWER STANDBY650 FW-1.0.2  \r";
    // ident is captured by reference, so the prepend below changes what the fake answers from then
    // on.
    l.port->responder = [&](const QByteArray& q) { return q == "Q1\r" ? kLine : q == "I\r" ? ident : QByteArray(); };
    l.cycles(5);
    EXPECT_EQ(l.sent(), "Q1\r|I\r|Q1\r|I\r|Q1\r|");
    EXPECT_EQ(Ups().status.ModelName, "");
    ident.prepend('#');
    l.cycles(2);
    EXPECT_EQ(Ups().status.ModelName, "STANDBY650");
    EXPECT_EQ(Ups().status.Manufacturer, "SIMULATED POWER");
    l.cycles(2);
    // With the identity known, the last write is a status query, not "I".
    EXPECT_FALSE(l.sent().endsWith("I\r|"));
}

// Each '#' in a queued command becomes a carriage return and one more return closes it, so
// "S01#S01" goes out in a single write as "S01\rS01\r". The queue is then emptied. The empty read
// that follows the command is not counted as a miss.
TEST(TextStatusCycle, QueuedCommandGoesOutWholeAndIsNoMiss)
{
    Link l("ON LINE");
    l.port->responder = [](const QByteArray& q) { return q == "Q1\r" ? kLine : QByteArray(); };
    // A preset model name keeps the identity query out of the writes.
    Ups().status.ModelName = "known";
    l.cycles(2);
    Ups().io.PendingCommand = "S01#S01";
    l.cycles(1);
    EXPECT_EQ(l.port->writes.last(), "S01\rS01\r");
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
    l.cycles(1);  // reads nothing after the command
    EXPECT_EQ(Ups().cycle.MissCount, 0);
    EXPECT_EQ(l.port->writes.last(), "Q1\r");
}

// The command goes out in place of the identity query, which follows on the next cycle; polling
// with Q1 then resumes.
TEST(TextStatusCycle, IdentityWaitsForAQueuedCommand)
{
    Link l("ON LINE");
    l.port->responder = [](const QByteArray& q) { return q == "Q1\r" ? kLine : QByteArray(); };
    l.cycles(1);
    Ups().io.PendingCommand = "S";  // queued just before the identity would be
    l.cycles(3);
    EXPECT_EQ(l.sent(), "Q1\r|S\r|MD\r|Q1\r|");
}

// With no responder, three cycles leave CycleCount at 4 and two more add only 2, so the extra
// count happens once only.
TEST(TextStatusCycle, StartupCheckRunsOnceAtTheThirdCycle)
{
    Link l("ON LINE");
    l.cycles(3);
    EXPECT_EQ(Ups().cycle.CycleCount, 4);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    l.cycles(2);
    EXPECT_EQ(Ups().cycle.CycleCount, 6);
}

// The fake returns the same bad reply to every query, so every cycle misses and three misses in a
// row end the link.
TEST(TextStatusCycle, RepliesOfTheWrongShapeAreMisses)
{
    const QByteArray replies[] = {
        "(228\r",                     // 5 bytes: dropped unread
        kLine.left(45),               // 45 characters
        kLine + "0123",               // 51 characters
        "X" + kLine.mid(1),           // no "("
        QByteArray(300, '\xff'),      // binary noise, longer than the frame store
        QByteArray(1, '\0') + kLine,  // leading NUL
    };
    for (const QByteArray& r : replies) {
        Link l("ON LINE");
        l.port->responder = [&](const QByteArray&) { return r; };
        l.cycles(3);  // the first cycle has nothing to read: a miss too
        EXPECT_EQ(Ups().flags.CommOk, kFalse) << r.toStdString();
        EXPECT_EQ(Ups().cycle.MissCount, 3) << r.toStdString();
    }
    // 46 and 49 characters are both accepted.
    for (const QByteArray& r : {kLine.left(46), kLine + "\n\n"}) {
        // The length rule holds for the other text key too: kLine.left(46) drops the return, and
        // kLine plus "\n\n" is 49 characters.
        Link l("BACKUP");
        // Only Q1 is answered; two cycles suffice because the second reads the status line.
        l.port->responder = [&](const QByteArray& q) { return q == "Q1\r" ? r : QByteArray(); };
        l.cycles(2);
        EXPECT_EQ(Ups().flags.CommOk, kTrue) << r.size();
    }
}

// This frame key polls with "Y\r". The second cycle decodes the frame and queues "I" at 1500 ms.
// The third reads a 26-character identity: 8 for the model, 8 for the manufacturer, and the
// remaining 10, blank and return included, for the revision. The interval then settles at 600 ms.
TEST(FrameCycle, VesperaFramesIdentityAndIntervals)
{
    Link l("VESPERA");
    const QByteArray frame = frameBytes({0x00, 154, 154, 100, 25, 97, 50});
    l.port->responder = [&](const QByteArray& q) -> QByteArray {
        if (q == "Y\r")
            return frame;
        if (q == "I\r")
            return "SIMV1000SIMPOWERREV-1.23 \r";
        return {};
    };
    l.cycles(2);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().status.InVolt, 230);
    EXPECT_EQ(Ups().status.BattVolt, 27);
    EXPECT_EQ(PollInterval(), 1500);  // the cycle that queues "I"
    l.cycles(1);
    EXPECT_EQ(l.sent(), "Y\r|I\r|Y\r|");
    EXPECT_EQ(Ups().status.ModelName, "SIMV1000");
    EXPECT_EQ(Ups().status.Manufacturer, "SIMPOWER");
    EXPECT_EQ(Ups().status.Revision, "REV-1.23 \r");
    EXPECT_EQ(PollInterval(), 600);
    EXPECT_EQ(Ups().cycle.MissCount, 0);
    // The first eleven bytes of RxBytes are zero after the identity cycle.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(Ups().io.RxBytes[i], 0) << i;
}

// This key writes its query with no carriage return and sends queued commands bare as well. It
// sends no identity query, yet model, manufacturer and revision are filled with fixed values.
TEST(FrameCycle, SmartFrameSendsRawAndKeepsItsFixedIdentity)
{
    Link l("Smart-UPS");
    l.port->responder = [](const QByteArray& q) {
        return q == "Y" ? frameBytes({0, 0x80, 0, 194, 14, 180, 130}) : QByteArray();
    };
    l.cycles(3);
    EXPECT_EQ(l.sent(), "Y|Y|Y|");
    EXPECT_EQ(Ups().status.ModelName, "Smart-UPS");
    EXPECT_EQ(Ups().status.Manufacturer, "KORVEN");
    EXPECT_EQ(Ups().status.Revision, "2007.5.17.002");
    EXPECT_EQ(Ups().flags.UtilityOk, kFalse);
    EXPECT_EQ(Ups().status.LoadPct, 25);
    EXPECT_EQ(Ups().status.BattCharge, 100);
    Ups().io.PendingCommand = "U";
    l.cycles(1);
    EXPECT_EQ(l.port->writes.last(), "U");
}

// A frame cut into two reads is never joined: neither piece ends with a carriage return as its
// eighth byte. So the link stays down, the preset charge is cleared and polling stays slow.
TEST(FrameCycle, SplitAndShortFramesNeverDecode)
{
    Link l("BACKUP2");
    const QByteArray frame = frameBytes({0, 83, 199, 0, 24, 204, 105});
    int n = 0;
    // Each frame arrives in two pieces, one per cycle.
    l.port->responder = [&](const QByteArray&) { return (n++ % 2) ? frame.mid(5) : frame.left(5); };
    Ups().status.BattCharge = 40;
    l.cycles(5);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_EQ(Ups().status.BattCharge, 0);
    EXPECT_EQ(PollInterval(), 3000);
    // Six bytes are read but are no frame; a frame with trailing bytes is.
    l.port->responder = [&](const QByteArray&) { return frame.left(6); };
    l.cycles(2);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    // This key polls with "V\r"; a whole frame followed by stray bytes decodes.
    l.port->responder = [&](const QByteArray& q) { return q == "V\r" ? frame + "zz" : QByteArray(); };
    l.cycles(2);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
    EXPECT_EQ(Ups().status.InVolt, 231);
    EXPECT_EQ(Ups().status.BattCharge, 100);
    EXPECT_EQ(PollInterval(), 1500);
}

// A vanished port is three misses like any other and ends the link, yet the cycle keeps polling.
// When the port is back, two cycles restore it.
TEST(FrameCycle, PortThatVanishesLosesTheLinkAndKeepsPolling)
{
    Link l("VESPERA");
    l.port->responder = [](const QByteArray& q) {
        return q == "Y\r" ? frameBytes({0, 154, 154, 100, 25, 97, 50}) : QByteArray();
    };
    // A preset model name keeps the identity query out before the port vanishes.
    Ups().status.ModelName = "known";
    l.cycles(3);
    ASSERT_EQ(Ups().flags.CommOk, kTrue);
    l.port->vanished = true;
    l.cycles(3);
    EXPECT_EQ(Ups().flags.CommOk, kFalse);
    EXPECT_EQ(PollInterval(), 1500);  // the identity is queued at once
    l.cycles(1);
    EXPECT_EQ(PollInterval(), 600);
    l.port->vanished = false;
    l.cycles(2);
    EXPECT_EQ(Ups().flags.CommOk, kTrue);
}

TEST(SerialFallback, AFailedOpenIsPolledOverUsbUntilThePortOpens)
{
    // Serial stub whose open succeeds only while present is set; opens counts every attempt, and
    // reads always return nothing.
    struct Line : SerialLink {
        bool present = false;
        bool open_ = false;
        int opens = 0;
        bool open(const QString&, qint32) override
        {
            ++opens;
            open_ = present;
            return open_;
        }
        void close() override { open_ = false; }
        bool isOpen() const override { return open_; }
        qint64 bytesWaiting() override { return 0; }
        QByteArray readAll() override { return {}; }
        void clearInput() override { }
        bool write(const QByteArray&) override { return true; }
    };
    test::TempProgramFolder pf;
    auto* line = new Line;
    // SetSerial takes ownership through the unique_ptr; line stays as a raw pointer for checks,
    // and SetSerial(nullptr) at the end drops it.
    SetSerial(std::unique_ptr<SerialLink>(line));
    ups::test::SetPort(Port::Com(2));
    SetSerialOpenFailed(true);
    // Still the settings' COM2, yet polled (and numbered) as USB meanwhile.
    EXPECT_EQ(CurrentLink().port, Port::Com(2));
    EXPECT_EQ(PolledPath(), LinkPath::Usb);
    EXPECT_EQ(PortNumber(), 0);

    // The elapsed time passed to ReviveSerial adds up between calls: kSerialRetryMs - 1 is not yet
    // due, and one more millisecond reaches the retry period and opens.
    ReviveSerial(kSerialRetryMs);
    EXPECT_EQ(line->opens, 1);
    EXPECT_TRUE(SerialOpenFailed());
    line->present = true;
    ReviveSerial(kSerialRetryMs - 1);
    EXPECT_EQ(line->opens, 1);  // not yet due
    ReviveSerial(1);
    EXPECT_FALSE(SerialOpenFailed());
    EXPECT_EQ(PolledPath(), LinkPath::Serial);
    EXPECT_EQ(PortNumber(), 2);

    // USB and the network never open the serial port.
    for (Port p : {Port::Usb(), Port::Network(), Port()}) {
        // Closed first, so any revive would need a new open; opens stays at 2 for every one of
        // these ports.
        line->close();
        ups::test::SetPort(p);
        ReviveSerial(kSerialRetryMs);
        EXPECT_EQ(line->opens, 2) << p.name().toStdString();
    }
    EXPECT_EQ(PortNumber(), 0);  // no port yet: USB, as a fresh start
    ups::test::SetPort(Port::Network());
    // A network port numbers as kPortNetwork.
    EXPECT_EQ(PortNumber(), kPortNetwork);
    SetSerial(nullptr);
}

// The cycle publishes one snapshot per poll, once the reply is read, with
// the facts of the flags and the moment each of them began.
TEST(TextStatusCycle, EachCyclePublishesOneSnapshotDatingItsFacts)
{
    Link l("ON LINE");
    // A fixed clock makes the snapshot times repeatable; clock::useSystem at the end puts the real
    // clock back.
    clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    UpsState state;
    // For this scope Ups() returns state, as the check near the end confirms, so the cycle writes
    // into the local state.
    const UseUps use(state);
    state.flags.UtilityOk = kTrue;
    state.status.ModelName = "known";  // no identity query in the way
    std::vector<UpsSnapshot> seen;
    QObject::connect(&state, &UpsState::published, [&](const UpsSnapshot& s) { seen.push_back(s); });
    QByteArray line = kLine;
    l.port->responder = [&](const QByteArray& q) { return q == "Q1\r" ? line : QByteArray(); };

    // The first snapshot is taken before anything was read, so it shows the link as lost. The
    // second holds the reading and -1 for the time the link was lost.
    l.cycles(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].commLost);  // nothing read yet
    EXPECT_FALSE(seen[1].commLost);
    EXPECT_EQ(seen[1].status.InVolt, 228.0f);
    EXPECT_EQ(seen[1].pollCount, 1);
    EXPECT_EQ(seen[1].cycleCount, 2);
    EXPECT_EQ(seen[1].commLostSinceMs, -1);
    EXPECT_FALSE(seen[1].batteryLow);

    // The fake answers as the query goes out: the next cycle reads it.
    line = "(000.0 000.0 230.1 023 50.1 2.27 35.0 11001000\r";
    l.cycles(1);
    clock::advanceSeconds(1);
    // failedAt is the time of the cycle that first reads the failed line. batteryLowSinceMs keeps
    // that value in the next snapshot, taken one second later.
    const qint64 failedAt = clock::monotonicMs();
    l.cycles(1);
    clock::advanceSeconds(1);
    l.cycles(1);
    ASSERT_EQ(seen.size(), 5u);
    for (const UpsSnapshot& s : {seen[3], seen[4]}) {
        EXPECT_TRUE(UtilityFailed(s.flags));
        EXPECT_TRUE(s.batteryLow);
        EXPECT_EQ(s.batteryLowSinceMs, failedAt);  // kept while it holds
        EXPECT_TRUE(s.statusWords.startsWith("OB LB")) << s.statusWords.toStdString();
    }
    EXPECT_EQ(seen[3].prevFlags, seen[2].flags);
    EXPECT_EQ(seen[4].prevFlags, seen[3].flags);
    EXPECT_EQ(state.lastPublished().atMs, failedAt + 1000);

    // Two cycles because of the lag; once the good line is read, batteryLow clears and its time
    // goes back to -1.
    line = kLine;
    l.cycles(2);
    EXPECT_FALSE(seen.back().batteryLow);
    EXPECT_EQ(seen.back().batteryLowSinceMs, -1);
    // The monitored UPS's state was not touched.
    EXPECT_EQ(&Ups(), &state);
    clock::useSystem();
}

// A port test's state stands in for the monitored UPS's and leaves it as it
// was.
TEST(TextStatusCycle, ScratchStateLeavesTheMonitoredOneAlone)
{
    // While scratch lives, Ups() is a fresh, empty state that takes the commit and the write.
    // Leaving the scope brings the monitored state back unchanged.
    Ups().status.ModelName = "monitored";
    UpsState* const monitored = &Ups();
    {
        ScratchLinkState scratch;
        EXPECT_NE(&Ups(), monitored);
        EXPECT_TRUE(Ups().status.ModelName.isEmpty());
        CommitSample(UpsSample{});
        Ups().status.ModelName = "scratch";
    }
    EXPECT_EQ(&Ups(), monitored);
    EXPECT_EQ(Ups().status.ModelName, "monitored");
}
