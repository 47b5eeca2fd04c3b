// Reading another machine's UPS server: the [Remote] settings and what its
// variables make of the status record.
#include "link/status.h"
#include "net/remote.h"
#include "platform/ini.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;
using namespace ups::net;

// Each row is one input to ParseServer: a row whose host is null must be refused, and any other
// must give that host and port. Where no port is written, as in "nas.lan", the port is 3493. Ports
// 0 and 65536 and a missing port after the colon are refused.
TEST(RemoteSettings, ServerAddressForms)
{
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        quint16 port;
    };
    const Case cases[] = {
        {"nas.lan", "nas.lan", 3493},
        {"10.0.0.2:3500", "10.0.0.2", 3500},
        {"[fe80::1]", "fe80::1", 3493},
        {"[::1]:3494", "::1", 3494},
        {" host:1 ", "host", 1},
        {"::1", nullptr, 0},  // IPv6 only in brackets
        {"[::1", nullptr, 0},
        {"[::1]3494", nullptr, 0},
        {"[nas]:3493", nullptr, 0},  // brackets hold an address
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:x", nullptr, 0},
        {"", nullptr, 0},
        {"a b", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<HostPort> hp = ParseServer(QString::fromLatin1(c.text));
        // A null host means the parse must return an empty optional. The continue keeps the loop
        // from dereferencing that empty value.
        if (!c.host) {
            EXPECT_FALSE(hp) << c.text;
            continue;
        }
        // ASSERT rather than EXPECT, so a missing value ends this case before hp-> is read.
        ASSERT_TRUE(hp) << c.text;
        EXPECT_EQ(hp->host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(hp->port, c.port) << c.text;
    }
}

// Each set() writes to [Remote] in the temporary folder's Power.INI, and each ReadRemoteSettings
// rereads it. Entries therefore pile up through the test, and each check depends on all the writes
// above it. Passing nullptr reads without collecting problems.
TEST(RemoteSettings, DefaultsRoleAndPlainTextOnlyToLoopback)
{
    test::TempProgramFolder pf;
    const QString ini = pf.file("Power.INI");
    auto set = [&](const char* k, const char* v) { ini::Write(ini, "Remote", k, v); };
    QStringList problems;
    RemoteSettings s = ReadRemoteSettings(&problems);
    EXPECT_EQ(s.server, (HostPort{QStringLiteral("127.0.0.1"), 3493}));
    EXPECT_EQ(s.ups, "ups");
    EXPECT_EQ(s.role, RemoteRole::Watch);
    EXPECT_EQ(s.deadTimeS, 15);
    EXPECT_EQ(s.security, RemoteSecurity::None);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    // Another machine: TLS unless asked otherwise in so many words.
    set("Server", "nas.lan");
    // A server name that is not loopback switches the default security from None to StartTls.
    EXPECT_EQ(ReadRemoteSettings(nullptr).security, RemoteSecurity::StartTls);
    set("Security", "bogus");
    problems.clear();
    // An unknown Security word keeps that default and is reported as exactly one problem.
    EXPECT_EQ(ReadRemoteSettings(&problems).security, RemoteSecurity::StartTls);
    EXPECT_EQ(problems.size(), 1);
    set("Security", "none");
    EXPECT_EQ(ReadRemoteSettings(nullptr).security, RemoteSecurity::None);
    set("Server", "localhost:3500");
    set("Security", "STARTTLS");
    // Even on a loopback name, an explicit STARTTLS, written in capitals, is honoured.
    EXPECT_EQ(ReadRemoteSettings(nullptr).security, RemoteSecurity::StartTls);

    // A secondary must have a user to log in with; a user name must survive
    // being sent as a bare word.
    set("Role", "secondary");
    problems.clear();
    // Secondary without a User is not granted: the role falls back to Watch, with one problem.
    EXPECT_EQ(ReadRemoteSettings(&problems).role, RemoteRole::Watch);
    EXPECT_EQ(problems.size(), 1);
    set("User", "a b");
    // A name containing a space is dropped, so the role still falls back.
    s = ReadRemoteSettings(nullptr);
    EXPECT_TRUE(s.user.isEmpty());
    EXPECT_EQ(s.role, RemoteRole::Watch);
    set("User", "nas");
    set("DeadTime", "0");
    problems.clear();
    // With a usable user the secondary role holds. DeadTime 0 is rejected back to 15 seconds, and
    // that is the single problem reported this time.
    s = ReadRemoteSettings(&problems);
    EXPECT_EQ(s.role, RemoteRole::Secondary);
    EXPECT_EQ(s.deadTimeS, 15);
    EXPECT_EQ(problems.size(), 1);
    set("Ups", "bad name");
    // A UPS name with a space is replaced by "ups".
    EXPECT_EQ(ReadRemoteSettings(nullptr).ups, "ups");
}

TEST(RemoteVariables, StatusWordsSetTheFlagsAndReadingsTheRecord)
{
    struct Case {
        const char* status;
        // A pointer to member lets one table check a different flag on each row.
        int16_t UpsFlagsRec::*flag;
        int16_t expected;
    };
    const Case cases[] = {
        {"OL", &UpsFlagsRec::UtilityOk, kTrue},
        {"OB", &UpsFlagsRec::UtilityOk, kFalse},
        {"ob lb", &UpsFlagsRec::BattLow, kTrue},
        {"OL", &UpsFlagsRec::BattLow, kFalse},
        {"OL OFF", &UpsFlagsRec::OutputOn, kFalse},
        {"OL", &UpsFlagsRec::OutputOn, kTrue},
        {"OL CAL", &UpsFlagsRec::SelfTest, kTrue},
        {"OL ALARM", &UpsFlagsRec::UpsFault, kTrue},
        {"FSD OB LB", &UpsFlagsRec::ShutdownActive, kTrue},
        {"OB LB", &UpsFlagsRec::ShutdownActive, kFalse},
        {"OL TRIM", &UpsFlagsRec::TrimActive, kTrue},
        {"OL BOOST", &UpsFlagsRec::BoostActive, kTrue},
        {"OB", &UpsFlagsRec::InputOk, kFalse},
        {"OLD", &UpsFlagsRec::UtilityOk, kTrue},
    };
    for (const Case& c : cases) {
        // Clearing the flags first stops the words of an earlier case from leaving a flag set.
        Ups().flags = {};
        ApplyRemoteVariables({{QStringLiteral("ups.status"), QString::fromLatin1(c.status)}});
        EXPECT_EQ(Ups().flags.*c.flag, c.expected) << c.status;
        // Applying variables never marks the link good on its own.
        EXPECT_EQ(Ups().flags.CommOk, kFalse) << "the link is the cycle's to declare";
    }

    // Numbers are read from their text forms, and text readings are trimmed: " TM 1500 " becomes
    // "TM 1500".
    Ups().status = {};
    ApplyRemoteVariables({{"input.voltage", "231.5"},
                          {"output.voltage", "229"},
                          {"output.frequency", "50.1"},
                          {"ups.load", "37"},
                          {"battery.charge", "88"},
                          {"battery.voltage", "27.10"},
                          {"battery.temperature", "31.5"},
                          {"device.mfr", "Maker"},
                          {"ups.model", " TM 1500 "},
                          {"ups.firmware", "1.2.3"},
                          {"ups.status", "OL"}});
    EXPECT_FLOAT_EQ(Ups().status.InVolt, 231.5f);
    EXPECT_FLOAT_EQ(Ups().status.OutVolt, 229.0f);
    EXPECT_FLOAT_EQ(Ups().status.Frequency, 50.1f);
    EXPECT_FLOAT_EQ(Ups().status.LoadPct, 37.0f);
    EXPECT_FLOAT_EQ(Ups().status.BattCharge, 88.0f);
    EXPECT_FLOAT_EQ(Ups().status.BattVolt, 27.1f);
    EXPECT_FLOAT_EQ(Ups().status.Temperature, 31.5f);
    EXPECT_EQ(Ups().status.Manufacturer, "Maker");
    EXPECT_EQ(Ups().status.ModelName, "TM 1500");
    EXPECT_EQ(Ups().status.Revision, "1.2.3");

    // A reading the server stops giving, or gives as no number, reads 0.
    ApplyRemoteVariables({{"input.voltage", "n/a"}, {"ups.status", "OL"}});
    EXPECT_EQ(Ups().status.InVolt, 0.0f);
    EXPECT_EQ(Ups().status.LoadPct, 0.0f);
    EXPECT_TRUE(Ups().status.ModelName.isEmpty());
    // Ups() is shared by every test in this program, so its record and flags are cleared before
    // leaving.
    Ups().status = {};
    Ups().flags = {};
}
