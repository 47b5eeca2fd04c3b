// The request syntax, the replies and the rights, without sockets.
#include "goodlink.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "net/netstate.h"
#include "net/session.h"
#include "net/users.h"
#include "net/variables.h"
#include "net/words.h"
#include "protect/runtime.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ups;
using namespace ups::net;

namespace {

// A Context whose answers the tests set directly: logins, fsd and tls are plain fields a test
// flips between requests. authenticate accepts only three fixed user/password pairs, so sessions
// can be driven without sockets or a users file.
struct FakeServer : Context {
    // Returned by numLogins and reported as NUMLOGINS; the reply test sets it to 2.
    int logins = 0;
    // Written only by setForcedShutdown and read back by forcedShutdown. The status test sets it
    // directly to make FSD lead the status; the rights and fuzz tests read it to see whether an
    // FSD request reached the server.
    bool fsd = false;
    // What tlsReady reports; while it is false, STARTTLS is answered with FEATURE-NOT-CONFIGURED.
    bool tls = false;
    bool tlsReady() const override { return tls; }
    QString upsName() const override { return QStringLiteral("ups"); }
    QString description() const override { return QStringLiteral("Desk \"A\" \\ NAS"); }
    int numLogins() const override { return logins; }
    // A single fixed address, which LIST CLIENT echoes as its one CLIENT line.
    QStringList loggedInAddresses() const override { return {QStringLiteral("127.0.0.1")}; }
    bool forcedShutdown() const override { return fsd; }
    // Both arguments are ignored; any call sets fsd, so a test can tell whether a session ever got
    // this far.
    void setForcedShutdown(const QString&, const QString&) override { fsd = true; }
    // Matching is exact and case-sensitive. Any other pair returns nullopt. The "none" user
    // authenticates but gets a default Rights, which gives a known user that LOGIN still refuses.
    std::optional<Rights> authenticate(const QString& user, const QString& password) override
    {
        // Builds a Rights with only login and primary set; every other field keeps its default.
        const auto rights = [](bool login, bool primary) {
            Rights r;
            r.login = login;
            r.primary = primary;
            return r;
        };
        if (user == "sec" && password == "pw")
            return rights(true, false);
        if (user == "pri" && password == "pw")
            return rights(true, true);
        if (user == "none" && password == "pw")
            return Rights{};
        return std::nullopt;
    }
};

// Gives each session test the good "BACKUP" link. Every caller first creates its
// TempProgramFolder.
void goodLink() { test::GoodBackupLink(); }

// Passes the line to Session::handle and keeps only the reply text, dropping the close and
// startTls flags. Tests that need those flags call handle directly.
std::string ask(Session& s, FakeServer& ctx, const char* line) { return s.handle(line, ctx).text.toStdString(); }

}  // namespace

// Checks SplitWords on whitespace, quotes and backslash escapes, and checks that Quoted output
// reads back as one word.
TEST(NetWords, SplitsQuotesAndEscapes)
{
    // A words value of nullopt means the line must be rejected whole, as with an unclosed quote or
    // a trailing backslash.
    struct Case {
        const char* line;
        std::optional<QStringList> words;
    };
    const Case cases[] = {
        {"GET VAR ups ups.status", QStringList{"GET", "VAR", "ups", "ups.status"}},
        {"  LIST\tUPS  ", QStringList{"LIST", "UPS"}},
        {"PASSWORD \"two words\"", QStringList{"PASSWORD", "two words"}},
        {R"(PASSWORD "a \"q\" \\ b")", QStringList{"PASSWORD", R"(a "q" \ b)"}},
        {R"(USERNAME a\ b)", QStringList{"USERNAME", "a b"}},
        {"PASSWORD \"\"", QStringList{"PASSWORD", ""}},
        {"GET VAR du\"mmy\" x", QStringList{"GET", "VAR", "du\"mmy\"", "x"}},      // a quote inside a word is kept
        {"GET \"VAR\"dummy", QStringList{"GET", "VAR", "dummy"}},                  // and a closing one ends it
        {"USERNAME \"a#b\" # note", QStringList{"USERNAME", "a#b", "#", "note"}},  // comments only on request
        {"", QStringList{}},
        {"GET \"open", std::nullopt},
        {"GET trailing\\", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitWords(c.line), c.words) << c.line;

    // Quoted wraps the text in quotes and escapes each quote and backslash inside it.
    EXPECT_EQ(Quoted(R"(a "b" \ c)").toStdString(), R"("a \"b\" \\ c")");
    // A newline in the value becomes a space, so a quoted value can never split a reply into two
    // lines.
    EXPECT_EQ(Quoted("x\ny").toStdString(), "\"x y\"");  // never a second reply line
    // What Quoted writes reads back as the same word.
    EXPECT_EQ(SplitWords(Quoted(R"(\"\\")")), QStringList{R"(\"\\")"});
}

TEST(NetSession, RepliesAsTheProtocolHasThem)
{
    // Gives the test its own program folder, which setConfig, writeFile and file refer to, for as
    // long as pf lives.
    test::TempProgramFolder pf;
    goodLink();
    FakeServer ctx;
    // So that GET NUMLOGINS answers 2.
    ctx.logins = 2;
    // One session serves every case. No line here gives USERNAME or logs in, so no case leaves
    // state that changes a later reply.
    Session s("127.0.0.1");
    struct Case {
        const char* line;
        const char* reply;
    };
    // The expectations show several rules. Command words are matched in any case, while the UPS
    // name is echoed as the client wrote it ("UPS"). A trailing \r is dropped. Words past the
    // needed ones are ignored. Text after a # glued to a word is cut. A line that is empty or
    // holds only a comment counts as an unknown command.
    const Case cases[] = {
        {"NETVER", "1.3\n"},
        {"GET VAR ups ups.status", "VAR ups ups.status \"OL\"\n"},
        {"get var UPS input.voltage", "VAR UPS input.voltage \"229.5\"\n"},
        {"GET VAR ups ups.load\r", "VAR ups ups.load \"17\"\n"},
        {"GET VAR ups battery.charge", "VAR ups battery.charge \"100\"\n"},
        {"GET VAR ups ups.temperature", "VAR ups ups.temperature \"30.5\"\n"},
        {"GET VAR ups device.type", "VAR ups device.type \"ups\"\n"},
        {"GET VAR ups ups.model", "ERR VAR-NOT-SUPPORTED\n"},  // identity not read yet
        {"GET VAR other ups.status", "ERR UNKNOWN-UPS\n"},
        {"GET VAR ups", "ERR INVALID-ARGUMENT\n"},
        {"GET VAR ups ups.status extra", "VAR ups ups.status \"OL\"\n"},  // extra words unread
        {"GET VAR ups ups.status#note", "VAR ups ups.status \"OL\"\n"},
        {"GET VAR ups \"ups.status\"", "VAR ups ups.status \"OL\"\n"},
        {"GET NOTHING ups", "ERR INVALID-ARGUMENT\n"},
        {"GET", "ERR INVALID-ARGUMENT\n"},
        {"GET TYPE ups ups.load", "TYPE ups ups.load NUMBER\n"},
        {"GET TYPE ups device.type", "TYPE ups device.type STRING:64\n"},
        {"GET DESC ups ups.status", "DESC ups ups.status \"UPS status\"\n"},
        {"GET DESC ups no.such", "DESC ups no.such \"Description unavailable\"\n"},
        {"GET UPSDESC ups", "UPSDESC ups \"Desk \\\"A\\\" \\\\ NAS\"\n"},
        {"GET NUMLOGINS ups", "NUMLOGINS ups 2\n"},
        {"GET CMDDESC ups load.off", "CMDDESC ups load.off \"Description unavailable\"\n"},
        {"GET UPSDESC nope", "ERR UNKNOWN-UPS\n"},
        {"GET TRACKING", "OFF\n"},
        {"GET TRACKING some-id", "ERR FEATURE-NOT-CONFIGURED\n"},
        {"PROTVER", "1.3\n"},
        {"NETVER x", "ERR INVALID-ARGUMENT\n"},
        {"HELP", "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"},
        {"LIST UPS", "BEGIN LIST UPS\nUPS ups \"Desk \\\"A\\\" \\\\ NAS\"\nEND LIST UPS\n"},
        {"GET CMDDESC ups beeper.toggle", "CMDDESC ups beeper.toggle \"Toggle the UPS beeper\"\n"},
        {"LIST RW ups", "BEGIN LIST RW ups\nEND LIST RW ups\n"},
        {"LIST CLIENT ups", "BEGIN LIST CLIENT ups\nCLIENT ups 127.0.0.1\nEND LIST CLIENT ups\n"},
        {"LIST ENUM ups ups.status", "BEGIN LIST ENUM ups ups.status\nEND LIST ENUM ups ups.status\n"},
        {"LIST RANGE UPS ups.load", "BEGIN LIST RANGE UPS ups.load\nEND LIST RANGE UPS ups.load\n"},
        {"LIST RANGE ups no.such", "ERR VAR-NOT-SUPPORTED\n"},
        {"LIST ENUM ups", "ERR INVALID-ARGUMENT\n"},
        {"LIST VAR nope", "ERR UNKNOWN-UPS\n"},
        {"LIST", "ERR INVALID-ARGUMENT\n"},
        {"LIST STUFF ups", "ERR INVALID-ARGUMENT\n"},
        {"SET VAR ups ups.status x", "ERR USERNAME-REQUIRED\n"},
        {"INSTCMD ups shutdown.return", "ERR USERNAME-REQUIRED\n"},
        {"STARTTLS", "ERR FEATURE-NOT-CONFIGURED\n"},
        {"FROBNICATE", "ERR UNKNOWN-COMMAND\n"},
        {"GET \"VAR", "ERR INVALID-ARGUMENT\n"},
        {"", "ERR UNKNOWN-COMMAND\n"},
        {"  # only a comment", "ERR UNKNOWN-COMMAND\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(s, ctx, c.line), c.reply) << c.line;

    // LIST VAR is checked in pieces: it must start with its BEGIN line, contain these two lines
    // and end with its END line. output.voltage comes out as "230.0", while ups.load above comes
    // out as "17".
    const std::string all = ask(s, ctx, "LIST VAR ups");
    EXPECT_EQ(all.rfind("BEGIN LIST VAR ups\n", 0), 0u);
    EXPECT_NE(all.find("VAR ups driver.name \"upsmonitor\"\n"), std::string::npos);
    EXPECT_NE(all.find("VAR ups output.voltage \"230.0\"\n"), std::string::npos);
    EXPECT_TRUE(all.ends_with("END LIST VAR ups\n"));

    // LOGOUT answers and sets close, which tells the caller to end the connection after sending
    // the reply.
    const Session::Reply bye = s.handle("LOGOUT", ctx);
    EXPECT_EQ(bye.text.toStdString(), "OK Goodbye\n");
    EXPECT_TRUE(bye.close);
}

TEST(NetSession, StatusFollowsTheFlagsAndLostLinkIsStale)
{
    test::TempProgramFolder pf;
    goodLink();
    FakeServer ctx;
    Session s("127.0.0.1");
    struct Case {
        // The flags use the kTrue/kFalse values stored in the UPS flags, hence int16_t rather than
        // bool.
        int16_t utility, battLow, selfTest, outputOn, fault;
        bool fsd;
        const char* status;
    };
    // The expected strings fix the token order: FSD first, then OL or OB, then LB, CAL, OFF and
    // ALARM.
    const Case cases[] = {
        {kTrue, kFalse, kFalse, kTrue, kFalse, false, "OL"},
        {kFalse, kFalse, kFalse, kTrue, kFalse, false, "OB"},
        {kFalse, kTrue, kFalse, kTrue, kFalse, false, "OB LB"},
        {kTrue, kFalse, kTrue, kTrue, kFalse, false, "OL CAL"},
        {kTrue, kFalse, kFalse, kFalse, kFalse, false, "OL OFF"},
        {kTrue, kFalse, kFalse, kTrue, kTrue, false, "OL ALARM"},
        {kFalse, kTrue, kFalse, kTrue, kFalse, true, "FSD OB LB"},
    };
    // Each case sets all five flags before publishing, so nothing carries over from the case
    // before. FSD comes from the server context, not from the UPS flags.
    for (const Case& c : cases) {
        Ups().flags.UtilityOk = c.utility;
        Ups().flags.BattLow = c.battLow;
        Ups().flags.SelfTest = c.selfTest;
        Ups().flags.OutputOn = c.outputOn;
        Ups().flags.UpsFault = c.fault;
        // Without publish the session would still answer from the previous snapshot, as the next
        // test shows.
        Ups().publish();
        ctx.fsd = c.fsd;
        EXPECT_EQ(ask(s, ctx, "GET VAR ups ups.status"), std::string("VAR ups ups.status \"") + c.status + "\"\n")
            << c.status;
    }

    ClearReadings();  // the link is declared lost
    Ups().publish();
    EXPECT_EQ(ask(s, ctx, "GET VAR ups ups.status"), "ERR DATA-STALE\n");
    EXPECT_EQ(ask(s, ctx, "LIST VAR ups"), "ERR DATA-STALE\n");
    // NUMLOGINS comes from the context, yet it is still refused while the readings are stale.
    // UPSDESC is not refused.
    EXPECT_EQ(ask(s, ctx, "GET NUMLOGINS ups"), "ERR DATA-STALE\n");
    EXPECT_EQ(ask(s, ctx, "GET UPSDESC ups"), "UPSDESC ups \"Desk \\\"A\\\" \\\\ NAS\"\n");  // the server's own
    // Once the link is marked good and published, the last case's status comes back in full, FSD
    // OB LB. So the flags and ctx.fsd outlived ClearReadings.
    MarkLinkGood();
    Ups().publish();
    EXPECT_EQ(ask(s, ctx, "GET VAR ups ups.status"), "VAR ups ups.status \"FSD OB LB\"\n");
}

// Clients ask between polls: they hear the last snapshot the server was
// given, never the link's state as it stands nor another UPS's.
TEST(NetSession, ClientsHearOnlyTheSnapshotTheServerWasGiven)
{
    test::TempProgramFolder pf;
    test::GoodBackupLink();
    // Reads the value clients would be given for input.voltage, on each call.
    const auto inputVolts = [] { return UpsVariable(QStringLiteral("input.voltage"), false)->value; };
    ASSERT_EQ(inputVolts(), "229.5");

    // The value changes in the status, but until publish the clients' snapshot still says 229.5.
    Ups().status.InVolt = 100;  // committed, not yet published
    EXPECT_EQ(inputVolts(), "229.5");
    {
        // While UseUps is in scope, the probe's publish goes to the probe alone and leaves the
        // served snapshot as it was.
        UpsState probe;  // a port test's replies
        const UseUps use(probe);
        probe.status.InVolt = 120;
        probe.publish();
    }
    EXPECT_EQ(inputVolts(), "229.5");

    // Handed another UPS: its last snapshot at once, and nothing more of the first.
    UpsState other;
    // Published before ServeUps, so the handover must take this earlier snapshot and not wait for
    // the next publish.
    other.status.InVolt = 240;
    other.publish();
    ServeUps(other);
    EXPECT_EQ(inputVolts(), "240.0");
    // Publishing through Ups() after the handover no longer moves what clients hear.
    Ups().publish();
    EXPECT_EQ(inputVolts(), "240.0");

    // A state made and dropped inside the run leaves the run's own as it was.
    {
        // A NetState made here starts with no snapshot, so its data reads as stale. Once it is
        // dropped, the served UPS's next publish still reaches clients.
        const NetState inner;
        EXPECT_TRUE(DataStale());
    }
    other.status.InVolt = 230;
    other.publish();
    EXPECT_EQ(inputVolts(), "230.0");
}

TEST(NetSession, VariablesFollowTheFamily)
{
    test::TempProgramFolder pf;
    goodLink();
    // Rebuilds the list of variable names on each call, so each check sees the latest snapshot.
    auto names = [] {
        QStringList n;
        for (const Variable& v : UpsVariables(false))
            n << v.name;
        return n;
    };
    EXPECT_TRUE(names().contains("ups.temperature"));
    ups::test::SetModelKey("VESPERA");  // binary frames carry no temperature
    // On "VESPERA" battery.charge is BattCharge as stored, 87, while on "BACKUP" it is worked out
    // from BattVolt.
    Ups().status.BattCharge = 87;
    Ups().publish();
    EXPECT_FALSE(names().contains("ups.temperature"));
    // Leading and trailing spaces are trimmed, so the manufacturer reads "MAKER".
    Ups().status.Manufacturer = "  MAKER ";
    Ups().status.ModelName = "M1";
    Ups().status.Revision = "R2";
    Ups().publish();
    for (const char* n : {"device.mfr", "ups.mfr", "device.model", "ups.model", "ups.firmware"})
        EXPECT_TRUE(names().contains(n)) << n;
    auto value = [](const char* name) {
        for (const Variable& v : UpsVariables(false))
            if (v.name == name)
                return v.value.toStdString();
        return std::string("(none)");
    };
    EXPECT_EQ(value("ups.mfr"), "MAKER");
    EXPECT_EQ(value("battery.charge"), "87");
    // "BACKUP" charge comes from the battery voltage, as on the panel.
    ups::test::SetModelKey("BACKUP");
    Ups().status.BattVolt = 12.15f;
    Ups().publish();
    EXPECT_EQ(value("battery.charge"), "50");

    // The runtime only while there is an estimate, its limit only when set.
    EXPECT_EQ(value("battery.runtime"), "(none)");
    EXPECT_EQ(value("battery.runtime.low"), "(none)");
    // With a datasheet model and a 240-second limit, one observation gives an estimate of 1200
    // seconds and makes battery.runtime.low report 240.
    RuntimeEstimator::Settings rs;
    rs.datasheet = RuntimeModel{600, 1};
    rs.limitSeconds = 240;
    Runtime().setSettings(rs);
    Runtime().observe(0, QDateTime(), false, 50, false);
    EXPECT_EQ(value("battery.runtime"), "1200");
    EXPECT_EQ(value("battery.runtime.low"), "240");
    // Resets the estimator so the cases below see neither runtime variable.
    Runtime() = RuntimeEstimator();  // no estimate for what follows

    // The beeper where the status line carries it; the turn-off delay where
    // the turn-off carries it, as the UPS reads it.
    struct Case {
        const char* key;
        const char* delayStored;
        const char* beeper;
        const char* delay;
    };
    // On the Q1-style families the stored delay is minutes and the variable is seconds: 0.5 gives
    // 30, 3 gives 180 and 12 gives 600. "VESPERA" and "SMART UPS" report neither variable.
    const Case cases[] = {
        {"BACKUP", "0.5", "enabled", "30"},   {"ON LINE", "3", "enabled", "180"},
        {"BACKUP", "12", "enabled", "600"},  // the longest a Q1 unit reads
        {"VESPERA", "3", "(none)", "(none)"}, {"SMART UPS", "3", "(none)", "(none)"},
    };
    // Spare9 is what the beeper status follows on the families that carry it: kTrue reads
    // "enabled" and kFalse reads "disabled".
    Ups().flags.Spare9 = kTrue;
    Ups().publish();
    for (const Case& c : cases) {
        ups::test::SetModelKey(c.key);
        // The new delay only takes effect after ReloadSettings re-reads the configuration.
        pf.setConfig("TurnOff Delay", c.delayStored);
        test::ReloadSettings();
        EXPECT_EQ(value("ups.beeper.status"), c.beeper) << c.key;
        EXPECT_EQ(value("ups.delay.shutdown"), c.delay) << c.key << " " << c.delayStored;
    }
    ups::test::SetModelKey("BACKUP");
    Ups().flags.Spare9 = kFalse;
    Ups().publish();
    EXPECT_EQ(value("ups.beeper.status"), "disabled");
}

TEST(NetSession, RightsDecideLoginPrimaryAndFsd)
{
    test::TempProgramFolder pf;
    goodLink();
    FakeServer ctx;
    struct Step {
        const char* line;
        const char* reply;
    };
    auto run = [&](std::initializer_list<Step> steps, const char* who) {
        Session s("10.0.0.2");
        for (const Step& st : steps)
            EXPECT_EQ(ask(s, ctx, st.line), st.reply) << who << ": " << st.line;
        return s.loggedIn();
    };
    // USERNAME and PASSWORD both answer OK even with the wrong password; the check comes only at
    // LOGIN. A second USERNAME is refused.
    EXPECT_FALSE(run({{"LOGIN ups", "ERR USERNAME-REQUIRED\n"},
                      {"USERNAME sec", "OK\n"},
                      {"USERNAME again", "ERR ALREADY-SET-USERNAME\n"},
                      {"LOGIN ups", "ERR PASSWORD-REQUIRED\n"},
                      {"PASSWORD wrong", "OK\n"},
                      {"LOGIN ups", "ERR ACCESS-DENIED\n"},
                      {"FSD ups", "ERR ACCESS-DENIED\n"}},
                     "wrong password"));
    EXPECT_TRUE(run({{"USERNAME sec", "OK\n"},
                     {"PASSWORD pw", "OK\n"},
                     {"LOGIN nope", "ERR UNKNOWN-UPS\n"},
                     {"LOGIN ups", "OK\n"},
                     {"LOGIN ups", "ERR ALREADY-LOGGED-IN\n"},
                     {"PRIMARY ups", "ERR ACCESS-DENIED\n"},
                     {"FSD ups", "ERR ACCESS-DENIED\n"}},
                    "secondary"));
    // The secondary's FSD was refused and never reached the server.
    EXPECT_FALSE(ctx.fsd);
    EXPECT_FALSE(
        run({{"USERNAME none", "OK\n"}, {"PASSWORD pw", "OK\n"}, {"LOGIN ups", "ERR ACCESS-DENIED\n"}}, "no rights"));
    // A primary is granted both PRIMARY and MASTER, each answered with its own word, and its FSD
    // sets the server's flag.
    EXPECT_TRUE(run({{"USERNAME pri", "OK\n"},
                     {"PASSWORD pw", "OK\n"},
                     {"LOGIN ups", "OK\n"},
                     {"PRIMARY ups", "OK PRIMARY-GRANTED\n"},
                     {"MASTER ups", "OK MASTER-GRANTED\n"},
                     {"FSD ups", "OK FSD-SET\n"}},
                    "primary"));
    EXPECT_TRUE(ctx.fsd);
}

// Peers act on which error comes first: that USERNAME and PASSWORD were
// given at all, then the arguments, then the UPS name, then the state of its
// readings, then the user's right, and only then the variable or command.
TEST(NetSession, ChecksComeInTheOrderPeersExpect)
{
    test::TempProgramFolder pf;
    goodLink();
    FakeServer ctx;
    // One session for all steps: the empty username from step four and the wrong password from
    // step six hold for every later step.
    Session s("10.0.0.2");
    struct Step {
        const char* line;
        const char* reply;
    };
    // The steps show that even an unknown UPS or a malformed SET comes after the USERNAME/PASSWORD
    // check. SET TRACKING takes any case and ignores extra words. GET TRACKING with an id answers
    // UNKNOWN while tracking is on.
    const Step steps[] = {
        {"SET VAR nope x 1", "ERR USERNAME-REQUIRED\n"},
        {"SET TRACKING ON", "ERR USERNAME-REQUIRED\n"},
        {"FSD nope", "ERR USERNAME-REQUIRED\n"},
        {"USERNAME \"\"", "OK\n"},  // empty, yet given
        {"INSTCMD", "ERR PASSWORD-REQUIRED\n"},
        {"PASSWORD wrong", "OK\n"},
        {"SET VAR", "ERR INVALID-ARGUMENT\n"},
        {"SET VAR ups ups.load", "ERR INVALID-ARGUMENT\n"},
        {"SET FOO ups x y", "ERR INVALID-ARGUMENT\n"},
        {"SET VAR nope x 1", "ERR UNKNOWN-UPS\n"},
        {"SET VAR ups no.such 1", "ERR ACCESS-DENIED\n"},
        {"SET VAR UPS ups.load 5", "ERR ACCESS-DENIED\n"},
        {"INSTCMD ups", "ERR INVALID-ARGUMENT\n"},
        {"INSTCMD nope load.off", "ERR UNKNOWN-UPS\n"},
        {"INSTCMD ups load.off", "ERR CMD-NOT-SUPPORTED\n"},
        {"LOGIN", "ERR INVALID-ARGUMENT\n"},
        {"LOGIN nope", "ERR UNKNOWN-UPS\n"},
        {"LOGIN ups", "ERR ACCESS-DENIED\n"},
        {"PRIMARY nope", "ERR UNKNOWN-UPS\n"},
        {"FSD ups x", "ERR INVALID-ARGUMENT\n"},
        {"SET TRACKING MAYBE", "ERR INVALID-ARGUMENT\n"},
        {"SET TRACKING on extra", "OK\n"},
        {"GET TRACKING", "ON\n"},
        {"GET TRACKING 0b5e-no-such-id", "ERR UNKNOWN\n"},
        {"SET TRACKING OFF", "OK\n"},
        {"GET TRACKING", "OFF\n"},
    };
    for (const Step& st : steps)
        EXPECT_EQ(ask(s, ctx, st.line), st.reply) << st.line;

    // Once the readings are lost, DATA-STALE is answered after the UPS name is checked: an unknown
    // name still gets UNKNOWN-UPS, and LIST CLIENT still answers from the context.
    ClearReadings();  // readings lost: said after the name, before the right
    Ups().publish();
    for (const char* line : {"SET VAR ups ups.load 5", "INSTCMD ups load.off", "GET DESC ups ups.status",
                             "LIST CMD ups", "LIST ENUM ups ups.status"})
        EXPECT_EQ(ask(s, ctx, line), "ERR DATA-STALE\n") << line;
    EXPECT_EQ(ask(s, ctx, "SET VAR nope x 1"), "ERR UNKNOWN-UPS\n");
    EXPECT_EQ(ask(s, ctx, "LIST CLIENT ups"), "BEGIN LIST CLIENT ups\nCLIENT ups 127.0.0.1\nEND LIST CLIENT ups\n");
}

TEST(NetSession, StartTlsOnlyWhenReadyAndOnce)
{
    test::TempProgramFolder pf;
    FakeServer ctx;
    // No link is set up: STARTTLS does not depend on UPS readings.
    Session s("10.0.0.2");
    EXPECT_EQ(ask(s, ctx, "STARTTLS"), "ERR FEATURE-NOT-CONFIGURED\n");
    ctx.tls = true;
    // Calls handle directly to see the startTls flag, which tells the caller to begin TLS after
    // this reply.
    const Session::Reply r = s.handle("STARTTLS", ctx);
    EXPECT_EQ(r.text.toStdString(), "OK STARTTLS\n");
    EXPECT_TRUE(r.startTls);
    EXPECT_FALSE(r.close);
    // The session remembers that TLS was started, so a second request is refused and does not set
    // startTls again.
    const Session::Reply again = s.handle("STARTTLS", ctx);
    EXPECT_EQ(again.text.toStdString(), "ERR ALREADY-SSL-MODE\n");
    EXPECT_FALSE(again.startTls);
}

TEST(NetSession, RandomInputNeverBreaksTheSession)
{
    test::TempProgramFolder pf;
    goodLink();
    FakeServer ctx;
    // Seeds include the privileged commands and an unclosed-quote USERNAME, so the edits land near
    // the checks that matter.
    const char* seeds[] = {
        "GET VAR ups ups.status", "LIST VAR ups",          "USERNAME \"a\\\"", "LOGIN ups", "FSD ups", "PRIMARY ups",
        "GET TYPE ups x",         "LIST ENUM ups ups.load"};
    // A positive UPS_FUZZ_ITERATIONS replaces the default of 20000; a zero, negative or absent
    // value keeps 20000.
    const int iterations = qEnvironmentVariableIntValue("UPS_FUZZ_ITERATIONS") > 0
                               ? qEnvironmentVariableIntValue("UPS_FUZZ_ITERATIONS")
                               : 20000;
    // A fixed seed makes every run produce the same lines, so a failing line can be reproduced.
    QRandomGenerator rng(1717);
    Session s("127.0.0.1");
    for (int i = 0; i < iterations; ++i) {
        QByteArray line = seeds[rng.bounded(static_cast<int>(std::size(seeds)))];
        // Between 0 and 5 random edits per line.
        const int edits = rng.bounded(6);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, so an insert can append at the end.
            const int at = rng.bounded(static_cast<int>(line.size()) + 1);
            switch (rng.bounded(3)) {
            case 0: line.insert(at, static_cast<char>(rng.bounded(256))); break;
            // A delete at the end position falls back to the last character.
            case 1:
                if (!line.isEmpty())
                    line.remove(std::min<qsizetype>(at, line.size() - 1), 1);
                break;
            // The third kind inserts a quote, a backslash or a space, the characters SplitWords
            // treats specially.
            default: line.insert(at, "\"\\ "[rng.bounded(3)]);
            }
        }
        // A new session every 500 lines, so state built by earlier lines, such as a username
        // already set, does not last the whole run.
        if (i % 500 == 0)
            s = Session("127.0.0.1");
        const Session::Reply r = s.handle(line, ctx);
        // Every reply is whole lines, and nothing but a primary's FSD sets FSD.
        ASSERT_TRUE(r.text.isEmpty() || r.text.endsWith('\n')) << line.toStdString();
        ASSERT_FALSE(ctx.fsd) << line.toStdString();
    }
}

TEST(NetUsers, FileGivesRightsOnlyWhenPrivate)
{
    test::TempProgramFolder pf;
    QStringList said;
    // Trouble messages are collected in said until the capture is cleared at the end of this part.
    trouble::CaptureTo(&said);
    // A password may be quoted to hold a space. The nopass user has no password line.
    pf.writeFile("upsmonitor.users", "# who may log in\n"
                                     "[nas]\n"
                                     "  password = \"s3 cret\"\n"
                                     "  upsmon secondary\n"
                                     "[boss]\n"
                                     "  password = hunter2\n"
                                     "  upsmon primary\n"
                                     "[nopass]\n"
                                     "  upsmon primary\n");
    const QString path = pf.file("upsmonitor.users");
    // Owner read and write only, the private mode the rights below depend on.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    struct Case {
        const char* user;
        const char* password;
        std::optional<std::pair<bool, bool>> rights;
    };
    // User names are case-sensitive. A user with no password can't log in with an empty one, and
    // neither can an empty user.
    const Case cases[] = {
        {"nas", "s3 cret", std::pair{true, false}},
        {"boss", "hunter2", std::pair{true, true}},
        {"nas", "s3 cre", std::nullopt},
        {"nas", "hunter2", std::nullopt},
        {"NAS", "s3 cret", std::nullopt},
        {"nopass", "", std::nullopt},
        {"ghost", "x", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Rights> r = Authenticate(c.user, c.password);
        ASSERT_EQ(r.has_value(), c.rights.has_value()) << c.user << "/" << c.password;
        if (r) {
            EXPECT_EQ(r->login, c.rights->first) << c.user;
            EXPECT_EQ(r->primary, c.rights->second) << c.user;
        }
    }
    // A private file yields no trouble messages.
    EXPECT_TRUE(said.isEmpty());

    // Readable by others: refused, said once, and never the password.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_FALSE(Authenticate("boss", "hunter2"));
    EXPECT_FALSE(Authenticate("boss", "hunter2"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("upsmonitor.users")) << said[0].toStdString();
    EXPECT_FALSE(said.join(' ').contains("hunter2"));
    // Once the file is private again it is accepted, so an earlier refusal is not remembered.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(Authenticate("boss", "hunter2"));
    trouble::CaptureTo(nullptr);

    // Commands: a list on a line, several lines, or all.
    pf.writeFile("upsmonitor.users", "[ops]\npassword = pw\ninstcmds = beeper.toggle, Test.Battery.Stop\n"
                                     "instcmds test.battery.start.quick\n"
                                     "[root]\npassword = pw\ninstcmds = all\n"
                                     "[nas]\npassword = pw\nupsmon secondary\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const Rights ops = *Authenticate("ops", "pw");
    EXPECT_FALSE(ops.login);
    for (const char* c : {"beeper.toggle", "test.battery.stop", "TEST.BATTERY.START.QUICK"})
        EXPECT_TRUE(ops.mayCommand(c)) << c;
    EXPECT_FALSE(ops.mayCommand("shutdown.return"));
    EXPECT_TRUE(Authenticate("root", "pw")->mayCommand("shutdown.return"));
    EXPECT_FALSE(Authenticate("nas", "pw")->mayCommand("beeper.toggle"));

    // SameSecret is false when the lengths differ, even if one value is a prefix of the other.
    EXPECT_TRUE(SameSecret("abc", "abc"));
    EXPECT_FALSE(SameSecret("abc", "abd"));
    EXPECT_FALSE(SameSecret("abc", "abcd"));
}

// Running as root, a users file is trusted only when it is the monitor's own
// regular file: never through a link (which whoever can write the folder may
// point anywhere), never one of another user. The same reader serves the
// mail password file.
TEST(NetUsers, LinksAndFilesOfOtherUsersAreNotTrusted)
{
    test::TempProgramFolder pf;
    const QString path = pf.file("upsmonitor.users");
    const QString other = pf.file("elsewhere");
    const QByteArray users = "[boss]\npassword = hunter2\nupsmon primary\n";
    // Recreates the file with the users text, mode 0600 and the given owner. A group id of -1
    // leaves the group unchanged. An ASSERT failure here ends only this lambda.
    const auto privateFile = [&](const QString& file, uid_t owner) {
        QFile::remove(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(users);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), owner, static_cast<gid_t>(-1)), 0);
    };
    const uid_t me = ::geteuid();
    // A uid other than the test's own, unless the test runs as that uid; it is the one the
    // expected message names.
    const uid_t nobody = 65534;
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
        bool givesAway;  // only root can
    };
    // Each case builds one untrusted layout. why is the text the single trouble message must
    // contain besides the path.
    const Case cases[] = {
        {"link to another user's private file",
         [&] {
             privateFile(other, nobody);
             ASSERT_TRUE(QFile::link(other, path));
         },
         "symbolic link", true},
        {"link to a private file of our own",
         [&] {
             privateFile(other, me);
             ASSERT_TRUE(QFile::link(other, path));
         },
         "symbolic link", false},
        {"another user's file", [&] { privateFile(path, nobody); }, "owned by user 65534", true},
        {"group may write",
         [&] {
             // Mode 0620 lets the group write, which is reported as "others can".
             privateFile(path, me);
             ::chmod(QFile::encodeName(path).constData(), 0620);
         },
         "others can", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Handing a file to another owner needs root, so those cases run only when the effective
        // uid is 0.
        if (c.givesAway && me != 0)
            continue;
        // Clears what the previous case left, since QFile::link fails when the link name already
        // exists.
        QFile::remove(path);
        const trouble::Troubles fresh;  // each case says its own
        QStringList said;
        trouble::CaptureTo(&said);
        c.make();
        EXPECT_FALSE(Authenticate("boss", "hunter2"));
        trouble::CaptureTo(nullptr);
        // Exactly one message per case, naming both the path and the reason, and never the
        // password.
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(path) && said[0].contains(c.why)) << said[0].toStdString();
        EXPECT_FALSE(said[0].contains("hunter2"));
    }
    // The file itself, the monitor's own and private: trusted.
    QFile::remove(path);
    // A regular file owned by the effective user with mode 0600 is accepted.
    privateFile(path, me);
    EXPECT_TRUE(Authenticate("boss", "hunter2"));
}
