// STARTTLS in the server: a key others can read is refused (and said), the
// handshake follows "OK STARTTLS", nothing sent in the clear after it
// counts, and Debian's upsmon logs in over it checking the certificate
// (upsc uses it too).
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "net/server.h"
#include "platform/trouble.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>
#include <iostream>

using namespace ups;
using namespace ups::net;

namespace {

constexpr int kBound = 30000;

void goodLink()
{
    ups::test::SetModelKey("BACKUP");
    Ups().status.LinkState = kLinkGood;
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().publish();
}

// A self-signed certificate for localhost and 127.0.0.1, its key private.
struct Certificate {
    QString cert, key;
    explicit Certificate(const test::TempProgramFolder& pf) : cert(pf.file("server.crt")), key(pf.file("server.key"))
    {
        QProcess p;
        p.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-days",
                            "2", "-keyout", key, "-out", cert});
        p.waitForFinished(kBound);
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    }
    bool made() const { return QFile::exists(cert) && QFile::exists(key); }
};

net::Settings tlsSettings(const Certificate& c)
{
    net::Settings s;
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    s.certificate = c.cert;
    s.key = c.key;
    return s;
}

void writeUsers(const test::TempProgramFolder& pf)
{
    pf.writeFile("upsmonitor.users", "[nas]\npassword = pw\nupsmon secondary\n");
    QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
}

struct TlsClient {
    QSslSocket sock;
    QByteArray got;
    explicit TlsClient(quint16 port)
    {
        QObject::connect(&sock, &QSslSocket::readyRead, [this] { got += sock.readAll(); });
        sock.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        test::WaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState; }, kBound);
    }
    QByteArray ask(const QByteArray& text, int lines = 1)
    {
        const qsizetype before = got.size();
        sock.write(text);
        test::WaitFor([&] { return got.mid(before).count('\n') >= lines; }, kBound);
        return got.mid(before);
    }
};

}  // namespace

TEST(NetTls, AKeyOthersCanReadIsRefusedAndSaid)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the event log's template
    goodLink();
    const Certificate c(pf);
    ASSERT_TRUE(c.made());
    QFile::setPermissions(c.key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QStringList said;
    trouble::CaptureTo(&said);
    test::UseLanguage("E");
    ClearLastEventText();
    Server server(tlsSettings(c));
    trouble::CaptureTo(nullptr);
    EXPECT_FALSE(server.tlsReady());
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("network server: TLS not offered: " + c.key)) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("others can")) << said[0].toStdString();
    EXPECT_EQ(LastEventText(), said[0].mid(QStringLiteral("network server: ").size()));

    TlsClient client(server.ports()[0]);
    EXPECT_EQ(client.ask("STARTTLS\n").toStdString(), "ERR FEATURE-NOT-CONFIGURED\n");
    // The plain protocol goes on.
    EXPECT_EQ(client.ask("GET VAR ups ups.status\n").toStdString(), "VAR ups ups.status \"OL\"\n");
}

TEST(NetTls, ClientsLogInOverTlsAndNothingSentInTheClearCounts)
{
    test::TempProgramFolder pf;
    goodLink();
    writeUsers(pf);
    const Certificate c(pf);
    ASSERT_TRUE(c.made());
    Server server(tlsSettings(c));
    ASSERT_TRUE(server.tlsReady());

    TlsClient client(server.ports()[0]);
    // A line slipped in behind STARTTLS, before the handshake, is dropped.
    EXPECT_EQ(client.ask("STARTTLS\nUSERNAME intruder\n").toStdString(), "OK STARTTLS\n");
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(c.cert));
    client.sock.setSslConfiguration(trust);
    client.sock.setPeerVerifyName("localhost");
    client.sock.startClientEncryption();
    ASSERT_TRUE(test::WaitFor([&] { return client.sock.isEncrypted(); }, kBound))
        << client.sock.errorString().toStdString();
    EXPECT_EQ(client.ask("USERNAME nas\nPASSWORD pw\nLOGIN ups\n", 3).toStdString(), "OK\nOK\nOK\n");
    EXPECT_EQ(client.ask("STARTTLS\n").toStdString(), "ERR ALREADY-SSL-MODE\n");
    EXPECT_EQ(server.encryptedLogins(), QStringList{"127.0.0.1"});

    // A client that does not complete the handshake is let go.
    TlsClient plain(server.ports()[0]);
    EXPECT_EQ(plain.ask("STARTTLS\n").toStdString(), "OK STARTTLS\n");
    plain.sock.write("USERNAME nas\n");
    EXPECT_TRUE(test::WaitFor([&] { return plain.sock.state() == QAbstractSocket::UnconnectedState; }, kBound));
    EXPECT_EQ(server.clientCount(), 1);
}

namespace {

bool privateRunFolderWorks()
{
    QProcess p;
    p.start("unshare", {"-m", "--propagation", "private", "sh", "-c", "mount -t tmpfs tmpfs /run/nut"});
    return p.waitForFinished(kBound) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// upsmon as a secondary of `port` in `folder`, trusting the certificates of
// the NSS database there; it logs out when the test ends.
struct Upsmon : QProcess {
    Upsmon(const QString& folder, quint16 port)
    {
        QFile conf(folder + "/upsmon.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("MONITOR ups@127.0.0.1:%1 1 nas pw secondary\n"
                                  "MINSUPPLIES 1\n"
                                  "SHUTDOWNCMD \"/bin/true\"\n"  // never the machine's
                                  "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 15\n"
                                  "POWERDOWNFLAG %2/killpower\n"
                                  "CERTPATH %2/nss\nCERTVERIFY 1\nFORCESSL 1\n")
                       .arg(port)
                       .arg(folder)
                       .toUtf8());
        conf.close();
        QFile::setPermissions(conf.fileName(), QFile::ReadOwner | QFile::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* k : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"})
            env.insert(k, folder);
        setProcessEnvironment(env);
        setProcessChannelMode(QProcess::MergedChannels);
        // -p: no privileged parent; yet it forks for its notices, and such a
        // child can outlive it: the group is ended with it.
        test::InOwnGroup(*this);
        const QStringList args{"/lib/nut/upsmon", "-F", "-p", "-D"};
        if (::geteuid() == 0 && privateRunFolderWorks()) {
            // As root it keeps its pid file in /run/nut whatever it is told,
            // and refuses to start beside another test's upsmon.
            start("unshare", QStringList{"-m", "--propagation", "private", "sh", "-c",
                                         "mount -t tmpfs tmpfs /run/nut && exec \"$0\" \"$@\""} +
                                 args);
        } else {
            start(args[0], args.mid(1));
        }
        waitForStarted(kBound);
        pid = processId();
    }
    ~Upsmon() override
    {
        if (state() != NotRunning) {
            // It logs out first: the server in this process must answer.
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            test::WaitFor([&] { return state() == NotRunning; }, kBound);
        }
        test::EndGroup(*this, pid);
    }
    qint64 pid = 0;
    QByteArray said;
    bool says(const char* text)
    {
        return test::WaitFor(
            [&] {
                said += readAll();
                return said.contains(text);
            },
            kBound);
    }
};

bool certutil(const QStringList& args)
{
    QProcess p;
    p.start("certutil", args);
    return p.waitForFinished(kBound) && p.exitCode() == 0;
}

}  // namespace

// Debian's upsmon is built with NSS: it trusts what its certificate
// database trusts, and with CERTVERIFY and FORCESSL it never logs in
// without TLS to a server whose certificate checks out.
TEST(NetTls, DebiansUpsmonLogsInOverTlsCheckingTheCertificate)
{
    if (!QFile::exists("/lib/nut/upsmon") || QStandardPaths::findExecutable("certutil").isEmpty())
        GTEST_SKIP() << "nut-client or libnss3-tools is not installed";
    test::TempProgramFolder pf;
    goodLink();
    writeUsers(pf);
    const Certificate c(pf);
    ASSERT_TRUE(c.made());
    Server server(tlsSettings(c));
    ASSERT_TRUE(server.tlsReady());

    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        const QString nut = pf.file(trusted ? "trusting" : "doubting");
        ASSERT_TRUE(QDir().mkpath(nut + "/nss"));
        ASSERT_TRUE(certutil({"-N", "-d", "sql:" + nut + "/nss", "--empty-password"}));
        if (trusted) {
            ASSERT_TRUE(certutil({"-A", "-d", "sql:" + nut + "/nss", "-n", "monitor", "-t", "P,,", "-i", c.cert}));
        }
        Upsmon upsmon(nut, server.ports()[0]);
        if (!trusted) {
            EXPECT_TRUE(upsmon.says("Certificate validation failed for 127.0.0.1")) << upsmon.said.toStdString();
            EXPECT_TRUE(server.encryptedLogins().isEmpty());
            continue;
        }
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(test::WaitFor([&] { return server.encryptedLogins() == QStringList{"127.0.0.1"}; }, kBound))
            << upsmon.readAll().toStdString();
        std::cerr << "upsmon logged in over TLS after " << t.elapsed() << " ms\n";
    }

    // upsc asks for TLS on its own (without checking the certificate).
    QProcess upsc;
    upsc.start("upsc", {QStringLiteral("ups@127.0.0.1:%1").arg(server.ports()[0]), "ups.status"});
    ASSERT_TRUE(test::WaitFor([&] { return upsc.state() == QProcess::NotRunning; }, kBound));
    EXPECT_EQ(upsc.readAllStandardOutput().trimmed().toStdString(), "OL");
    EXPECT_TRUE(upsc.readAllStandardError().contains("Connecting in SSL"));
}
