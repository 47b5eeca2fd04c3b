// The server on loopback sockets in this process: framing, limits, and the
// shutdown sequence waiting for the machines that follow it.
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/commands.h"
#include "link/status.h"
#include "net/server.h"
#include "panel/panelmodel.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace ups;
using namespace ups::net;

namespace {

constexpr int kBound = 15000;

net::Settings loopback()
{
    net::Settings s;
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    return s;
}

struct Client {
    QTcpSocket sock;
    QByteArray got;
    // `from`: a loopback address of 127/8 to come from (the server tells
    // clients apart by address).
    explicit Client(quint16 port, const char* from = nullptr)
    {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { got += sock.readAll(); });
        if (from)
            sock.bind(QHostAddress(QString::fromLatin1(from)));
        sock.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    bool connected()
    {
        return test::WaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState; }, kBound);
    }
    bool closed()
    {
        return test::WaitFor([&] { return sock.state() == QAbstractSocket::UnconnectedState; }, kBound);
    }
    // Sends and waits for `lines` more reply lines.
    QByteArray ask(const QByteArray& text, int lines = 1)
    {
        const qsizetype before = got.size();
        sock.write(text);
        test::WaitFor([&] { return got.mid(before).count('\n') >= lines; }, kBound);
        return got.mid(before);
    }
};

void goodLink()
{
    ups::test::SetModelKey("BACKUP");
    Ups().status.LinkState = kLinkGood;
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().publish();
}

void writeUsers(const test::TempProgramFolder& pf)
{
    pf.writeFile("upsmonitor.users", "[nas]\npassword = pw\nupsmon secondary\n");
    QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

TEST(NetServer, ListenEntriesAndSettings)
{
    QStringList bad;
    const QList<Endpoint> e =
        ParseListen(" 127.0.0.1:3493, [::1]:4000 ,0.0.0.0, *:5000, localhost:1, nohost:1, 1.2.3.4:99999, [::1", &bad);
    ASSERT_EQ(e.size(), 5);
    EXPECT_EQ(e[0].address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(e[0].port, 3493);
    EXPECT_EQ(e[1].address, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(e[1].port, 4000);
    EXPECT_EQ(e[2].port, kDefaultPort);
    EXPECT_EQ(e[3].address, QHostAddress(QHostAddress::Any));
    EXPECT_EQ(e[4].address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(bad, (QStringList{"nohost:1", "1.2.3.4:99999", "[::1"}));

    test::TempProgramFolder pf;
    EXPECT_FALSE(ReadSettings());  // off unless turned on
    const QString ini = pf.file("Power.INI");
    ini::Write(ini, "Network", "Enabled", "1");
    std::optional<net::Settings> s = ReadSettings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "ups");
    EXPECT_EQ(s->hostSyncMs, 15000);
    ASSERT_EQ(s->listen.size(), 1);
    EXPECT_EQ(s->listen[0].port, 3493);
    EXPECT_EQ(s->listen[0].address, QHostAddress(QHostAddress::LocalHost));

    QStringList said;
    trouble::CaptureTo(&said);
    ini::Write(ini, "Network", "Name", "bad name");
    ini::Write(ini, "Network", "HostSync", "-3");
    ini::Write(ini, "Network", "Listen", "garbage");
    s = ReadSettings();
    trouble::CaptureTo(nullptr);
    EXPECT_EQ(s->name, "ups");
    EXPECT_EQ(s->hostSyncMs, 15000);
    EXPECT_EQ(s->listen.size(), 1);
    EXPECT_EQ(said.size(), 4) << said.join('\n').toStdString();

    // TLS: none unless a certificate is named; a relative path is in the
    // program folder, and the key is in the certificate's file unless named.
    EXPECT_TRUE(s->certificate.isEmpty());
    ini::Write(ini, "Network", "Certificate", "tls/server.pem");
    s = ReadSettings();
    EXPECT_EQ(s->certificate, pf.file("tls/server.pem"));
    EXPECT_EQ(s->key, s->certificate);
    ini::Write(ini, "Network", "Key", "/etc/somewhere/server.key");
    EXPECT_EQ(ReadSettings()->key, "/etc/somewhere/server.key");
}

// A name no client could send is said, once, wherever it is used (the
// metrics and MQTT read it without the server), and "ups" is used.
TEST(NetServer, UnusableNameIsSaidOnce)
{
    test::TempProgramFolder pf;
    const QString ini = pf.file("Power.INI");
    QStringList said;
    trouble::CaptureTo(&said);
    for (const char* bad : {"my\"ups", "rack\\1"}) {
        said.clear();
        ini::Write(ini, "Network", "Name", bad);
        EXPECT_EQ(ConfiguredUpsName(), "ups");
        EXPECT_EQ(ConfiguredUpsName(), "ups");
        ASSERT_EQ(said.size(), 1) << bad;
        EXPECT_TRUE(said[0].contains(QString::fromLatin1(bad))) << said[0].toStdString();
        // The panel says it too, where a person looks.
        test::UseLanguage(QStringLiteral("E"));
        EXPECT_EQ(WarningTexts(), QStringList{"Attention! Power.INI: [Network] Name not used (see the journal)!"});
        test::UseLanguage(QStringLiteral("C"));
        EXPECT_EQ(SettingWarningText(), QString::fromUtf8("注意！Power.INI 中的 [Network] Name 未被使用（见日志）！"));
        ini::Write(ini, "Network", "Name", "rack1");
        EXPECT_EQ(ConfiguredUpsName(), "rack1");
        EXPECT_TRUE(WarningTexts().isEmpty());
    }
    test::UseLanguage(QStringLiteral("E"));
    trouble::CaptureTo(nullptr);
}

TEST(NetServer, FramesLinesAndEndsAbusiveConnections)
{
    test::TempProgramFolder pf;
    goodLink();
    Server server(loopback());
    ASSERT_EQ(server.ports().size(), 1);
    const quint16 port = server.ports()[0];

    Client c(port);
    ASSERT_TRUE(c.connected());
    // Two requests in one write, then one split across writes.
    EXPECT_EQ(c.ask("NETVER\r\nGET VAR ups ups.status\n", 2).toStdString(), "1.3\nVAR ups ups.status \"OL\"\n");
    c.sock.write("GET VAR ups ");
    EXPECT_EQ(c.ask("ups.status\n").toStdString(), "VAR ups ups.status \"OL\"\n");
    EXPECT_EQ(c.ask("LOGOUT\n").toStdString(), "OK Goodbye\n");
    EXPECT_TRUE(c.closed());

    // A line of exactly the limit is served; one byte more ends the connection.
    Client longLine(port);
    ASSERT_TRUE(longLine.connected());
    EXPECT_EQ(longLine.ask("HELP" + QByteArray(kMaxLine - 4, ' ') + "\n").left(9).toStdString(), "Commands:");
    longLine.sock.write(QByteArray(kMaxLine + 1, 'A'));
    EXPECT_TRUE(longLine.closed());

    // A refused login is said once, with the client's text made printable,
    // and never the password.
    writeUsers(pf);
    QStringList said;
    trouble::CaptureTo(&said);
    for (int i = 0; i < 2; ++i) {
        Client bad(port);
        ASSERT_TRUE(bad.connected());
        EXPECT_EQ(bad.ask("USERNAME \"n\x01s\"\nPASSWORD secret-guess\nLOGIN ups\n", 3).toStdString(),
                  "OK\nOK\nERR ACCESS-DENIED\n");
    }
    Client good(port);
    ASSERT_TRUE(good.connected());
    EXPECT_EQ(good.ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");
    trouble::CaptureTo(nullptr);
    ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("127.0.0.1: user \"n?s\" refused")) << said[0].toStdString();
    EXPECT_FALSE(said.join(' ').contains("secret-guess"));
}

// A client that has not logged in must ask within a minute of its last
// request; a logged-in follower may be silent for five.
TEST(NetServer, SilentClientsAreLetGo)
{
    test::TempProgramFolder pf;
    goodLink();
    writeUsers(pf);
    clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    Server server(loopback());
    const quint16 port = server.ports()[0];
    EXPECT_FALSE(server.sweeping());  // no client, no wake-ups
    Client mute(port), trickler(port), asker(port), follower(port);
    for (Client* c : {&mute, &trickler, &asker, &follower})
        ASSERT_TRUE(c->connected());
    ASSERT_TRUE(test::WaitFor([&] { return server.clientCount() == 4; }));
    EXPECT_TRUE(server.sweeping());
    EXPECT_EQ(follower.ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");

    struct Step {
        int seconds;     // the clock moves on this far
        Client* asks;    // then this one asks something (or none)
        int stillThere;  // connections left after the sweep
        Client* letGo;   // the one let go (or none)
    };
    const Step steps[] = {
        {50, &asker, 4, nullptr},                                // and the trickler sends part of a line
        {9, nullptr, 4, nullptr},                                // 59 s: the mute one may still speak
        {1, nullptr, 2, &mute},                                  // 60 s: gone, and so is the trickler
        {49, nullptr, 2, nullptr},                               // 59 s after the asker's question
        {1, nullptr, 1, &asker},    {189, nullptr, 1, nullptr},  // 299 s after the login
        {1, nullptr, 0, &follower},
    };
    for (const Step& st : steps) {
        clock::advanceSeconds(st.seconds);
        if (st.asks) {
            trickler.sock.write("NET");  // a byte is not a request
            EXPECT_EQ(st.asks->ask("NETVER\n").toStdString(), "1.3\n");
        }
        server.dropIdle();
        EXPECT_EQ(server.clientCount(), st.stillThere) << st.seconds;
        if (st.letGo) {
            EXPECT_TRUE(st.letGo->closed());
        }
    }
    EXPECT_TRUE(trickler.closed());
    EXPECT_FALSE(server.sweeping());
}

TEST(NetServer, APrimarysForcedShutdownIsAnEventNamingUserAndAddress)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the event log's template
    goodLink();
    pf.writeFile("upsmonitor.users", "[desk2]\npassword = pw\nupsmon primary\n");
    QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
    QStringList said;
    trouble::CaptureTo(&said);
    struct Case {
        const char* language;
        QString event;
    };
    for (const Case& c : {Case{"E", "FSD set by desk2@127.0.0.1"},
                          Case{"C", QString::fromUtf8("desk2@127.0.0.1 发出强制关机（FSD）")}}) {
        test::UseLanguage(c.language);
        said.clear();
        ClearLastEventText();
        Server server(loopback());
        Client primary(server.ports()[0]);
        ASSERT_TRUE(primary.connected());
        EXPECT_EQ(primary.ask("USERNAME desk2\nPASSWORD pw\nLOGIN ups\nFSD ups\n", 4).toStdString(),
                  "OK\nOK\nOK\nOK FSD-SET\n");
        EXPECT_EQ(LastEventText(), c.event);
        EXPECT_EQ(said, QStringList{"network server: FSD set by desk2@127.0.0.1"});
        // Said once: a repeat changes nothing.
        ClearLastEventText();
        EXPECT_EQ(primary.ask("FSD ups\n").toStdString(), "OK FSD-SET\n");
        EXPECT_TRUE(LastEventText().isEmpty());
        EXPECT_EQ(said.size(), 1);
    }
    trouble::CaptureTo(nullptr);
    EXPECT_TRUE(HasEventRecords());
}

// upscmd's way: no LOGIN, the user's right checked on each command.
TEST(NetServer, InstantCommandsNeedTheUsersRightAndReachTheCommandSlot)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the event log's template
    pf.setConfig("TurnOff Delay", "1");
    test::ReloadSettings();
    goodLink();
    test::UseLanguage("E");
    pf.writeFile("upsmonitor.users", "[ops]\npassword = pw\ninstcmds = test.battery.start.quick, beeper.toggle\n"
                                     "instcmds = shutdown.return\n"
                                     "[boss]\npassword = pw\nupsmon primary\ninstcmds = ALL\n"
                                     "[nas]\npassword = pw\nupsmon secondary\n");
    QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
    Server server(loopback());
    const auto command = [&](const char* user, const char* password, const char* cmd) {
        Client c(server.ports()[0]);
        const QByteArray got =
            c.ask(QStringLiteral("USERNAME %1\nPASSWORD %2\nINSTCMD ups %3\n").arg(user, password, cmd).toUtf8(), 3);
        return got.split('\n').value(2).toStdString();
    };
    struct Case {
        const char* user;
        const char* password;
        const char* cmd;
        const char* reply;
        const char* sent;  // what waits for the UPS afterwards
    };
    const Case cases[] = {
        {"nas", "pw", "test.battery.start.quick", "ERR ACCESS-DENIED", ""},  // a follower has no commands
        {"ops", "wrong", "test.battery.start.quick", "ERR ACCESS-DENIED", ""},
        {"ops", "pw", "load.off", "ERR CMD-NOT-SUPPORTED", ""},  // not this UPS's, whoever asks
        {"ops", "pw", "test.battery.start.quick", "OK", "T"},
        {"ops", "pw", "BEEPER.TOGGLE", "OK", "Q"},
        {"ops", "pw", "test.battery.stop", "ERR ACCESS-DENIED", ""},  // not in the list
        {"ops", "pw", "shutdown.return", "ERR ACCESS-DENIED", ""},    // listed, but not a primary
        {"boss", "pw", "test.battery.start.deep", "OK", "TL"},
    };
    for (const Case& c : cases) {
        Ups().io.PendingCommand.clear();
        EXPECT_EQ(command(c.user, c.password, c.cmd), c.reply) << c.user << " " << c.cmd;
        EXPECT_EQ(Ups().io.PendingCommand, c.sent) << c.user << " " << c.cmd;
    }

    // The turn-off: an event naming who and from where, and nothing displaces it.
    Ups().io.PendingCommand.clear();
    ClearLastEventText();
    EXPECT_EQ(command("boss", "pw", "shutdown.return"), "OK");
    EXPECT_EQ(Ups().io.PendingCommand, "S01R9999");
    EXPECT_EQ(LastEventText(), "UPS turn-off ordered by boss@127.0.0.1");
    EXPECT_EQ(command("boss", "pw", "beeper.toggle"), "ERR INSTCMD-FAILED");
    EXPECT_EQ(Ups().io.PendingCommand, "S01R9999");
    Commands().reset();
    Ups().io.PendingCommand.clear();

    // Tracked: pending until the command queue says it went out, or failed.
    Client t(server.ports()[0]);
    ASSERT_EQ(t.ask("USERNAME boss\nPASSWORD pw\nSET TRACKING ON\n", 3), "OK\nOK\nOK\n");
    const auto track = [&t](const char* cmd) {
        const QByteArray ok = t.ask(QByteArray("INSTCMD ups ") + cmd + '\n').trimmed();
        EXPECT_TRUE(ok.startsWith("OK TRACKING ")) << ok.toStdString();
        return ok.mid(12);
    };
    const QByteArray id = track("beeper.toggle");
    EXPECT_EQ(t.ask("GET TRACKING " + id + '\n'), "PENDING\n");
    // Another command in its place before it went out: that one failed.
    const QByteArray replaced = id;
    const QByteArray id2 = track("test.battery.start.quick");
    EXPECT_EQ(t.ask("GET TRACKING " + replaced + '\n'), "ERR FAILED\n");
    Commands().wrote(true);  // over USB a report is written whole
    EXPECT_EQ(t.ask("GET TRACKING " + id2.toLower() + '\n'), "SUCCESS\n");
    const QByteArray id3 = track("beeper.toggle");
    Commands().dropped(QStringLiteral("too long"));
    EXPECT_EQ(t.ask("GET TRACKING " + id3 + '\n'), "ERR FAILED\n");
    Ups().io.PendingCommand.clear();
    EXPECT_EQ(t.ask("GET TRACKING 00000000-0000-0000-0000-000000000000\n"), "ERR UNKNOWN\n");

    EXPECT_EQ(t.ask("LIST CMD ups\n", 8).toStdString(),
              "BEGIN LIST CMD ups\nCMD ups test.battery.start.quick\nCMD ups test.battery.start.deep\n"
              "CMD ups test.battery.stop\nCMD ups test.failure.start\nCMD ups beeper.toggle\n"
              "CMD ups shutdown.return\nEND LIST CMD ups\n");
    EXPECT_EQ(t.ask("GET CMDDESC ups shutdown.return\n").toStdString(),
              "CMDDESC ups shutdown.return \"Turn off the load and return when power is back\"\n");
    test::SetModelKey("ON LINE");
    EXPECT_EQ(t.ask("LIST CMD ups\n", 3).toStdString(),
              "BEGIN LIST CMD ups\nCMD ups shutdown.return\nEND LIST CMD ups\n");
}

TEST(NetServer, AnAddressThatCannotBeListenedOnIsShownToTheDesktopUser)
{
    test::TempProgramFolder pf;
    test::UseLanguage("E");
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    net::Settings st = loopback();
    st.listen.append({QHostAddress(QHostAddress::LocalHost), taken.serverPort()});
    const QString where = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    QStringList said;
    trouble::CaptureTo(&said);
    {
        Server server(st);
        EXPECT_EQ(server.ports().size(), 1);  // the free one is served
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].startsWith("network server: cannot listen on " + where + " (")) << said[0].toStdString();
        // The footer and the tray tip show the warnings there are.
        const QString warning = "Attention! The network server cannot listen on " + where + "!";
        EXPECT_EQ(WarningTexts(), QStringList{warning});
        EXPECT_EQ(FooterText("1.0.0"), warning + "   KORVEN 1.0.0");
        test::UseLanguage("C");
        EXPECT_EQ(ListenWarningText(), QString::fromUtf8("注意！网络服务器无法在 %1 监听！").arg(where));
    }
    // Gone with the server, and a server that listens everywhere raises none.
    EXPECT_TRUE(WarningTexts().isEmpty());
    Server fine(loopback());
    EXPECT_TRUE(WarningTexts().isEmpty());
    EXPECT_EQ(said.size(), 1);
    trouble::CaptureTo(nullptr);
}

TEST(NetServer, NoMoreThanTheConnectionLimit)
{
    test::TempProgramFolder pf;
    goodLink();
    Server server(loopback());
    const quint16 port = server.ports()[0];
    // As many machines as it takes, each with as many as it may have.
    static_assert(kMaxClients % kMaxClientsPerAddress == 0);
    std::vector<QByteArray> machines;
    for (int m = 1; m <= kMaxClients / kMaxClientsPerAddress + 1; ++m)
        machines.push_back("127.0.0." + QByteArray::number(m));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kMaxClients; ++i) {
        clients.push_back(std::make_unique<Client>(port, machines[i / kMaxClientsPerAddress].constData()));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_TRUE(test::WaitFor([&] { return server.clientCount() == kMaxClients; }, kBound));
    Client extra(port, machines.back().constData());
    EXPECT_TRUE(extra.closed());
    EXPECT_EQ(server.clientCount(), kMaxClients);
    // The ones inside are still served.
    EXPECT_EQ(clients.front()->ask("NETVER\n").toStdString(), "1.3\n");
}

// The share of one address counts the connections that have not logged in,
// and its refusals are said once per episode, however the places churn.
TEST(NetServer, OneAddressHasNoMoreThanItsShare)
{
    test::TempProgramFolder pf;
    goodLink();
    writeUsers(pf);
    Server server(loopback());
    const quint16 port = server.ports()[0];
    QStringList said;
    trouble::CaptureTo(&said);
    std::vector<std::unique_ptr<Client>> mine;
    for (int i = 0; i < kMaxClientsPerAddress; ++i) {
        mine.push_back(std::make_unique<Client>(port, "127.0.0.1"));
        ASSERT_TRUE(mine.back()->connected());
    }
    ASSERT_TRUE(test::WaitFor([&] { return server.clientCount() == kMaxClientsPerAddress; }, kBound));
    for (int i = 0; i < 2; ++i) {
        Client more(port, "127.0.0.1");
        EXPECT_TRUE(more.closed());
    }
    // Another machine still gets in; and this one again once one of its own has left.
    Client other(port, "127.0.0.2");
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(other.ask("NETVER\n").toStdString(), "1.3\n");
    EXPECT_EQ(mine.back()->ask("LOGOUT\n").toStdString(), "OK Goodbye\n");
    mine.pop_back();
    ASSERT_TRUE(test::WaitFor([&] { return server.clientCount() == kMaxClientsPerAddress; }, kBound));
    mine.push_back(std::make_unique<Client>(port, "127.0.0.1"));
    ASSERT_TRUE(mine.back()->connected());
    EXPECT_EQ(mine.back()->ask("NETVER\n").toStdString(), "1.3\n");
    Client refusedAgain(port, "127.0.0.1");
    EXPECT_TRUE(refusedAgain.closed());
    EXPECT_EQ(said, QStringList{"network client 127.0.0.1: 32 connections at once without a login; more are refused"});
    // One that logs in leaves its place to the next.
    EXPECT_EQ(mine.front()->ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");
    Client next(port, "127.0.0.1");
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("NETVER\n").toStdString(), "1.3\n");
    trouble::CaptureTo(nullptr);
}

TEST(NetServer, CrowdingIsSaidOncePerEpisode)
{
    clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    Crowding c;
    EXPECT_TRUE(c.refused("192.0.2.1"));
    EXPECT_FALSE(c.refused("192.0.2.1"));
    EXPECT_TRUE(c.refused("192.0.2.2"));
    clock::advanceSeconds(59);
    EXPECT_FALSE(c.refused("192.0.2.1"));  // refusals keep the episode going
    clock::advanceSeconds(60);
    EXPECT_TRUE(c.refused("192.0.2.1"));
    EXPECT_TRUE(c.refused("192.0.2.2"));
}

TEST(NetServer, ShutdownWaitsForLoggedInClientsWithinHostSync)
{
    test::TempProgramFolder pf;
    goodLink();
    writeUsers(pf);
    net::Settings st = loopback();
    st.hostSyncMs = 10000;
    StopServer();
    Server server(st);
    server.serveFollowers();
    const quint16 port = server.ports()[0];

    // A follower that logs out once it sees FSD, as upsmon does.
    Client follower(port);
    ASSERT_TRUE(follower.connected());
    EXPECT_EQ(follower.ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");
    EXPECT_EQ(server.numLogins(), 1);
    QByteArray sawStatus;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (follower.sock.state() != QAbstractSocket::ConnectedState)
            return;
        if (follower.got.contains("FSD")) {
            sawStatus = follower.got;
            follower.sock.write("LOGOUT\n");
            poll.stop();
            return;
        }
        follower.sock.write("GET VAR ups ups.status\n");
    });
    poll.start(50);

    QElapsedTimer t;
    t.start();
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }, 20000));
    EXPECT_LT(t.elapsed(), 8000);  // not the whole HostSync: the follower left
    EXPECT_TRUE(sawStatus.contains("VAR ups ups.status \"FSD OL\"")) << sawStatus.toStdString();
    EXPECT_EQ(server.numLogins(), 0);

    // One that stays logged in holds the sequence no longer than HostSync.
    st.hostSyncMs = 300;
    Server second(st);
    second.serveFollowers();
    Client stays(second.ports()[0]);
    ASSERT_TRUE(stays.connected());
    EXPECT_EQ(stays.ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");
    t.restart();
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }, 20000));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(second.numLogins(), 1);
}

// A failed power-off whose UPS turn-off was cancelled or never sent leaves
// no FSD behind for a secondary that connects later; a primary's own stays.
TEST(NetServer, SequencesFsdIsWithdrawnAPrimarysStays)
{
    test::TempProgramFolder pf;
    StopServer();
    Server server(loopback());
    server.shutdownStarting();
    EXPECT_TRUE(server.forcedShutdown());
    server.shutdownWithdrawn();
    EXPECT_FALSE(server.forcedShutdown());
    server.setForcedShutdown("admin", "192.0.2.20");
    server.shutdownStarting();
    server.shutdownWithdrawn();
    EXPECT_TRUE(server.forcedShutdown());
}
