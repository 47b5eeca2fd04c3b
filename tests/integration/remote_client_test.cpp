// The monitor following a UPS on the network: the real upsd with the
// dummy-ups driver (its state file written by the test), and this monitor's
// own server on the simulator followed by a second monitor as a secondary.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/logindmock.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace ups;

namespace {

constexpr int kBound = 60000;  // generous: the machine is shared
const QString kUpsd = QStringLiteral("/lib/nut/upsd");
const QString kDummy = QStringLiteral("/lib/nut/dummy-ups");

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void privateFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// upsd and dummy-ups in a folder of their own: config, state, a port of
// their own; both run as this user (-u with our own name).
class Upsd {
public:
    quint16 port = freePort();
    QTemporaryDir dir;

    Upsd()
    {
        QDir().mkpath(file("state"));
        QFile::setPermissions(file("state"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        privateFile(file("ups.conf"),
                    QStringLiteral("[dummy]\n  driver = dummy-ups\n  port = %1\n  desc = \"Test UPS\"\n")
                        .arg(file("dummy.dev"))
                        .toUtf8());
        privateFile(file("upsd.users"), "[nas]\n  password = s3cret\n  upsmon secondary\n");
        privateFile(file("nut.conf"), "MODE=standalone\n");
        setStatus("OL");
    }
    ~Upsd()
    {
        stopServer();
        stop(driver_);
    }
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    void listen(const QByteArray& extra = {})
    {
        privateFile(file("upsd.conf"), QStringLiteral("LISTEN 127.0.0.1 %1\n").arg(port).toUtf8() + extra);
    }
    // The driver's state file; a new modification time makes it read again.
    void setStatus(const char* status)
    {
        const QByteArray dev = QByteArray("ups.status: ") + status +
                               "\ninput.voltage: 231.5\noutput.voltage: 229.0\ninput.frequency: 50.1\n"
                               "ups.load: 37\nbattery.charge: 88\nbattery.voltage: 27.1\nups.temperature: 31.5\n"
                               "ups.mfr: Test Maker\nups.model: TM 1500\nups.firmware: 1.2.3\n";
        privateFile(file("dummy.dev"), dev);
        QFile f(file("dummy.dev"));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(++stamp_), QFileDevice::FileModificationTime);
    }
    bool start()
    {
        if (!QFile::exists(kUpsd) || !QFile::exists(kDummy))
            return false;
        if (!QFile::exists(file("upsd.conf")))
            listen();
        run(driver_, kDummy, {"-a", "dummy", "-F", "-u", user()});
        return startServer();
    }
    bool startServer()
    {
        run(server_, kUpsd, {"-F", "-u", user()});
        return test::WaitFor([&] { return upsc("ups.status").size() > 0; }, kBound);
    }
    void stopServer() { stop(server_); }
    QByteArray upsc(const char* var) const
    {
        QProcess p;
        p.start("upsc", {QStringLiteral("dummy@127.0.0.1:%1").arg(port), var});
        p.waitForFinished(10000);
        return p.exitCode() == 0 ? p.readAllStandardOutput().trimmed() : QByteArray();
    }
    // One request on a connection of its own; the first line of the answer.
    QByteArray ask(const QByteArray& line) const
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(10000))
            return {};
        s.write(line + "\n");
        QByteArray got;
        while (!got.contains('\n') && s.waitForReadyRead(10000))
            got += s.readAll();
        return got.left(got.indexOf('\n'));
    }
    // A CA of the test's own and a certificate for localhost signed by it, in
    // the certificate database upsd reads; false when the tools are missing.
    bool makeTls()
    {
        const QString d = file("tls");
        QDir().mkpath(d + "/db");
        privateFile(d + "/ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                    "extendedKeyUsage=serverAuth\n");
        privateFile(d + "/pw.txt", "dbpw\n");
        const QList<QStringList> steps = {
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out",
             d + "/ca.pem", "-days", "2", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/srv.key", "-out", d + "/srv.csr",
             "-subj", "/CN=localhost"},
            {"openssl", "x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-out", d + "/srv.pem", "-days", "2", "-extfile", d + "/ext.cnf"},
            {"openssl", "pkcs12", "-export", "-in", d + "/srv.pem", "-inkey", d + "/srv.key", "-certfile",
             d + "/ca.pem", "-name", "upsd", "-out", d + "/srv.p12", "-passout", "pass:p12pw"},
            {"certutil", "-N", "-d", "sql:" + d + "/db", "-f", d + "/pw.txt"},
            {"pk12util", "-i", d + "/srv.p12", "-d", "sql:" + d + "/db", "-W", "p12pw", "-k", d + "/pw.txt"},
        };
        for (const QStringList& step : steps) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(step.first(), step.mid(1));
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                return false;
        }
        listen(QStringLiteral("CERTPATH %1/db\nCERTIDENT \"upsd\" \"dbpw\"\n").arg(d).toUtf8());
        return true;
    }
    QString caFile() const { return file("tls/ca.pem"); }
    bool tls = false;

    QByteArray said() const { return test::ReadAll(file("upsd.log")) + test::ReadAll(file("driver.log")); }

private:
    static QString user() { return qEnvironmentVariable("USER", QStringLiteral("root")); }
    void run(std::unique_ptr<QProcess>& p, const QString& program, const QStringList& args)
    {
        p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUT_CONFPATH", dir.path());
        env.insert("NUT_STATEPATH", file("state"));
        env.insert("NUT_ALTPIDPATH", file("state"));
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(file(program == kUpsd ? "upsd.log" : "driver.log"), QIODevice::Append);
        p->setStandardErrorFile(file(program == kUpsd ? "upsd.log" : "driver.log"), QIODevice::Append);
        p->start(program, args);
        p->waitForStarted(10000);
    }
    static void stop(std::unique_ptr<QProcess>& p)
    {
        if (!p || p->state() == QProcess::NotRunning)
            return;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    std::unique_ptr<QProcess> driver_;
    std::unique_ptr<QProcess> server_;
    int stamp_ = 0;
};

QMap<QString, QString> readState(const QString& path)
{
    QMap<QString, QString> m;
    for (const QByteArray& line : test::ReadAll(path).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return m;
}

// A monitor whose port is the network; its state after each cycle in a
// file, its events through a marking hook.
struct Follower {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString state = pf.file("state.txt");
    test::AppProcess app{pf.path()};

    Follower(quint16 port, const char* ups)
    {
        pf.copyBuiltProgram();
        pf.setConfig("Communications Port", "NUT");
        pf.setConfig("Language", "English");
        pf.setConfig("AC Fail", "60");
        pf.setConfig("Low Battery", "60");
        remote("Server", QStringLiteral("127.0.0.1:%1").arg(port));
        remote("Ups", ups);
        pf.writeFile("hooks/mark.sh", "#!/bin/sh\necho \"$UPS_EVENT\" >> \"$PWD/marks\"\n");
        QFile::setPermissions(pf.file("hooks/mark.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ini::Write(pf.file("Power.INI"), "Hooks", "Program", "hooks/mark.sh");
        app.setEnv("XDG_RUNTIME_DIR", runtime.path());
        app.setEnv("UPS_STATE_DUMP", state);
        app.unsetEnv("DBUS_SESSION_BUS_ADDRESS");  // the password from its private file
    }
    void remote(const char* key, const QString& value) const { ini::Write(pf.file("Power.INI"), "Remote", key, value); }
    void password(const QByteArray& pw) const { privateFile(pf.file("remote.secret"), pw); }
    QMap<QString, QString> st() const { return readState(state); }
    bool is(const char* key, const char* value, int ms = kBound) const
    {
        return test::WaitFor([&] { return st().value(key) == value; }, ms);
    }
    int marks(const char* event) const
    {
        int n = 0;
        for (const QByteArray& l : test::ReadAll(pf.file("marks")).split('\n'))
            n += l == event;
        return n;
    }
    std::string said() { return app.stderrText().toStdString(); }
};

class RemoteUpsd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        upsd = new Upsd;
        upsd->tls = upsd->makeTls();  // STARTTLS offered; plain clients are served as before
        if (!upsd->start()) {
            delete upsd;
            upsd = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete upsd;
        upsd = nullptr;
    }
    void SetUp() override
    {
        if (!upsd)
            GTEST_SKIP() << "upsd or dummy-ups is not installed or does not start";
        upsd->setStatus("OL");
        ASSERT_TRUE(test::WaitFor([] { return upsd->upsc("ups.status") == "OL"; }, kBound))
            << upsd->said().toStdString();
    }
    static Upsd* upsd;
};
Upsd* RemoteUpsd::upsd = nullptr;

}  // namespace

// Readings and identity as the server gives them, each status step onto
// the flags; a watcher starts no shutdown even on FSD.
TEST_F(RemoteUpsd, WatcherReadsTheUpsAndFollowsItsStatus)
{
    Follower f(upsd->port, "dummy");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("CommOk", "1")) << f.said();
    ASSERT_TRUE(test::WaitFor([&] { return f.st().value("ModelName") == "TM 1500"; }, kBound));
    const auto s = f.st();
    EXPECT_EQ(s.value("PortNumber"), "5");
    EXPECT_EQ(s.value("InVolt").toFloat(), 231.5f);
    EXPECT_EQ(s.value("OutVolt").toFloat(), 229.0f);
    EXPECT_EQ(s.value("Frequency").toFloat(), 50.1f);
    EXPECT_EQ(s.value("LoadPct").toFloat(), 37.0f);
    EXPECT_EQ(s.value("BattCharge").toFloat(), 88.0f);
    EXPECT_EQ(s.value("BattVolt").toFloat(), 27.1f);
    EXPECT_EQ(s.value("Temperature").toFloat(), 31.5f);
    EXPECT_EQ(s.value("Manufacturer"), "Test Maker");
    EXPECT_EQ(s.value("Revision"), "1.2.3");
    EXPECT_EQ(s.value("UtilityOk"), "1");

    upsd->setStatus("OB");
    EXPECT_TRUE(f.is("UtilityOk", "0"));
    EXPECT_EQ(f.st().value("BattLow"), "0");
    upsd->setStatus("OB LB");
    EXPECT_TRUE(f.is("BattLow", "1"));
    upsd->setStatus("FSD OB LB");
    EXPECT_TRUE(f.is("ShutdownActive", "1"));
    EXPECT_TRUE(test::WaitFor([&] { return f.marks("LOWBATT") == 1 && f.marks("ONBATT") == 1; }, kBound));
    EXPECT_TRUE(f.app.running()) << "a watcher leaves the shutdown to the server's machine\n" << f.said();
    EXPECT_FALSE(f.app.waitFinished(3000));

    f.app.terminate();
    EXPECT_TRUE(f.app.waitFinished(kBound));
    EXPECT_EQ(f.app.exitCode(), 0) << f.said();
}

// The server goes away and comes back: one communication event each way,
// and the readings return by themselves.
TEST_F(RemoteUpsd, ServerKilledAndRestartedIsOneEventEachWay)
{
    Follower f(upsd->port, "dummy");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("CommOk", "1")) << f.said();
    upsd->stopServer();
    ASSERT_TRUE(f.is("CommOk", "0")) << f.said();
    EXPECT_TRUE(test::WaitFor([&] { return f.marks("COMMBAD") == 1; }, kBound)) << f.said();
    EXPECT_EQ(f.st().value("InVolt"), "0");
    ASSERT_TRUE(upsd->startServer()) << upsd->said().toStdString();
    EXPECT_TRUE(f.is("CommOk", "1")) << f.said();
    EXPECT_TRUE(test::WaitFor([&] { return f.marks("COMMOK") == 1; }, kBound)) << f.said();
    EXPECT_EQ(f.st().value("InVolt").toFloat(), 231.5f);
    EXPECT_EQ(f.marks("COMMBAD"), 1);
    f.app.terminate();
    EXPECT_TRUE(f.app.waitFinished(kBound));
}

// A refused login is said once however often it is tried again; once the
// password is right the next try logs in.
TEST_F(RemoteUpsd, WrongPasswordIsSaidOnceAndTriedAgain)
{
    Follower f(upsd->port, "dummy");
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.password("wrong");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(test::WaitFor([&] { return f.app.stderrText().contains("refused the login of nas"); }, kBound))
        << f.said();
    EXPECT_NE(f.st().value("CommOk"), "1");
    f.password("s3cret");
    ASSERT_TRUE(f.is("CommOk", "1")) << f.said();
    EXPECT_EQ(f.app.stderrText().count("refused the login"), 1) << f.said();
    EXPECT_TRUE(f.app.stderrText().contains("logged in as nas")) << f.said();
    // Logged in as upsmon's secondaries are: the server counts it.
    EXPECT_TRUE(test::WaitFor([&] { return upsd->ask("GET NUMLOGINS dummy") == "NUMLOGINS dummy 1"; }, kBound));
    f.app.terminate();
    EXPECT_TRUE(f.app.waitFinished(kBound));
}

// A secondary that loses the server while the UPS was last on battery
// takes it as critical once DeadTime has passed; on line it would wait.
TEST_F(RemoteUpsd, SecondaryOutOfTouchOnBatteryShutsDownAfterDeadTime)
{
    Follower f(upsd->port, "dummy");
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.remote("DeadTime", "3");
    f.password("s3cret");
    upsd->setStatus("OB");
    ASSERT_TRUE(test::WaitFor([] { return upsd->upsc("ups.status") == "OB"; }, kBound));
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("UtilityOk", "0")) << f.said();
    upsd->stopServer();
    ASSERT_TRUE(f.app.waitFinished(kBound)) << f.said();  // "Shutdown System" off: the sequence ends in the exit
    EXPECT_TRUE(f.app.stderrText().contains("no word from the server for 3 s while on battery")) << f.said();
    ASSERT_TRUE(upsd->startServer()) << upsd->said().toStdString();
}

// A server of the test's own that logs anyone in and answers each LIST VAR
// as the plan says for that connection and request (both counted from 0).
class FakeNut : public QObject {
public:
    enum class Reply { Online, OnBattery, ForcedShutdown, Stall, Flood };
    std::function<Reply(int connection, int request)> plan;
    int connections = 0;

    FakeNut()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s, connections++);
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void serve(QTcpSocket* s, int connection)
    {
        auto requests = std::make_shared<int>(0);
        connect(s, &QTcpSocket::readyRead, s, [this, s, connection, requests] {
            while (s->canReadLine()) {
                const QByteArray line = s->readLine().trimmed();
                if (line.startsWith("LIST VAR"))
                    answer(s, plan(connection, (*requests)++));
                else if (!line.isEmpty())
                    s->write("OK\n");
            }
        });
    }
    static void answer(QTcpSocket* s, Reply r)
    {
        const char* status = r == Reply::Online ? "OL" : r == Reply::OnBattery ? "OB" : "FSD OB LB";
        switch (r) {
        case Reply::Stall: return;
        case Reply::Flood:
            s->write("BEGIN LIST VAR ups\n");
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [s] {
                if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 16))
                    s->write(QByteArray("VAR ups x.y \"0123456789abcdef\"\n").repeated(4096));
            });
            s->write(QByteArray("VAR ups x.y \"0123456789abcdef\"\n").repeated(4096));
            return;
        default:
            s->write(QByteArray("BEGIN LIST VAR ups\nVAR ups ups.status \"") + status +
                     "\"\nVAR ups input.voltage \"230\"\nEND LIST VAR ups\n");
        }
    }
    QTcpServer server_;
};

// A server that keeps the connection but stops answering is left after a
// few seconds and asked again on a new connection, where the primary's FSD
// that came meanwhile is heard and acted on.
TEST(RemoteFake, StallingServerIsLeftAndTheLaterForcedShutdownHeard)
{
    FakeNut nut;
    nut.plan = [](int connection, int request) {
        if (connection > 0)
            return FakeNut::Reply::ForcedShutdown;
        return request == 0 ? FakeNut::Reply::Online : FakeNut::Reply::Stall;
    };
    Follower f(nut.port(), "ups");
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.password("s3cret");
    ASSERT_TRUE(f.app.start());
    // The fake server is served while waiting; "Shutdown System" off: the sequence ends in the exit.
    ASSERT_TRUE(test::WaitFor([&] { return !f.app.running(); }, kBound)) << f.said();
    f.app.waitFinished();
    EXPECT_TRUE(f.app.stderrText().contains("no answer to a request within 5 s")) << f.said();
    EXPECT_TRUE(f.app.stderrText().contains("the primary set FSD")) << f.said();
    EXPECT_EQ(nut.connections, 2);
}

// DeadTime counts from the last answer across a change of [Remote] that
// leaves the server and UPS as they were: a secondary whose server fell
// silent while on battery shuts down with the new DeadTime.
TEST(RemoteFake, DeadTimeIsKeptWhenTheSettingsChange)
{
    FakeNut nut;
    nut.plan = [](int connection, int request) {
        return connection == 0 && request == 0 ? FakeNut::Reply::OnBattery : FakeNut::Reply::Stall;
    };
    Follower f(nut.port(), "ups");
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.remote("DeadTime", "8");
    f.password("s3cret");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("UtilityOk", "0")) << f.said();
    f.remote("DeadTime", "9");
    ASSERT_TRUE(test::WaitFor([&] { return !f.app.running(); }, kBound)) << f.said();
    f.app.waitFinished();
    EXPECT_TRUE(f.app.stderrText().contains("no word from the server for 9 s while on battery")) << f.said();
}

// An answer that never ends is cut at its bound: the connection is dropped,
// said once however often the server does it again, and the monitor goes on.
TEST(RemoteFake, FloodingServerIsDroppedAndSaidOnce)
{
    FakeNut nut;
    nut.plan = [](int, int) { return FakeNut::Reply::Flood; };
    Follower f(nut.port(), "ups");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(test::WaitFor([&] { return nut.connections >= 3; }, kBound)) << f.said();
    EXPECT_EQ(f.app.stderrText().count("an answer to LIST VAR of more than 4096 lines or 1024 KiB, dropped"), 1)
        << f.said();
    EXPECT_TRUE(f.app.running()) << f.said();
    f.app.terminate();
    EXPECT_TRUE(f.app.waitFinished(kBound));
}

// This monitor's own server on the simulator as the primary, a second
// monitor as its secondary: on the primary's FSD the secondary's sequence
// runs to its power-off and it logs out, and only then does the primary's
// turn-off reach the UPS, long before HostSync would have let it.
TEST(RemoteSecondary, FollowsThePrimarysShutdownAndLeavesBeforeTheTurnOff)
{
    const quint16 port = freePort();
    test::TempProgramFolder primary;
    test::PrivateDir primaryRuntime;
    primary.copyBuiltProgram();
    const QString link = primaryRuntime.file("ttyUPS");
    const QString simOut = primary.file("sim.out");
    primary.setConfig("UPS Model", "BACKUP");
    primary.setConfig("Communications Port", "COM1");
    primary.setConfig("Language", "English");
    primary.setConfig("AC Fail", "0.05");  // three seconds
    primary.setConfig("TurnOff UPS", "1");
    primary.setConfig("TurnOff Delay", "2");
    const QString ini = primary.file("Power.INI");
    ini::Write(ini, "Ports", "COM1", link);
    ini::Write(ini, "Network", "Enabled", "1");
    ini::Write(ini, "Network", "Listen", QStringLiteral("127.0.0.1:%1").arg(port));
    ini::Write(ini, "Network", "HostSync", "60");
    privateFile(primary.file("upsmonitor.users"), "[nas]\n  password = s3cret\n  upsmon secondary\n");

    test::LogindMock logind;
    test::LogindMock::Options o;
    Follower f(port, "ups");
    o.onCall = QStringLiteral("cp '%1' '%2'").arg(simOut, f.pf.file("sim-at-poweroff.txt"));
    ASSERT_TRUE(logind.start(o));
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.password("s3cret");
    f.pf.setConfig("Shutdown System", "1");
    f.app.setEnv("DBUS_SYSTEM_BUS_ADDRESS", logind.address());

    test::SimProcess sim("BACKUP", link, simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(primary.path());
    app.setEnv("XDG_RUNTIME_DIR", primaryRuntime.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("CommOk", "1")) << f.said() << app.stderrText().toStdString();
    // Logged in: the primary lists it among its clients.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            QProcess p;
            p.start("upsc", {"-c", QStringLiteral("ups@127.0.0.1:%1").arg(port)});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().contains("127.0.0.1");
        },
        kBound))
        << f.said();

    QElapsedTimer sinceFailure;
    sinceFailure.start();
    ASSERT_TRUE(sim.control("utility fail", kBound));
    ASSERT_TRUE(f.app.waitFinished(kBound)) << f.said();
    EXPECT_EQ(f.app.exitCode(), 0) << f.said();
    EXPECT_EQ(logind.calls("PowerOff"), 1) << logind.log().toStdString();
    EXPECT_TRUE(f.app.stderrText().contains("the primary set FSD")) << f.said();

    const QByteArray turnOff = "RX \"S02R9999\\r\"";
    ASSERT_TRUE(test::WaitFor([&] { return sim.received("S02R9999\\r"); }, kBound)) << app.stderrText().toStdString();
    EXPECT_LT(sinceFailure.elapsed(), 45000) << "the primary waited for HostSync: the secondary never logged out";
    EXPECT_FALSE(test::ReadAll(f.pf.file("sim-at-poweroff.txt")).contains(turnOff));
    EXPECT_FALSE(test::ReadAll(f.pf.file("sim-at-poweroff.txt")).isEmpty());
    EXPECT_TRUE(app.waitFinished(kBound));
}

// The Diagnostics self-test of a secondary goes to the serving monitor and
// reaches the UPS as the family's own command when the user has the right;
// without it the server's reason is said and nothing reaches the UPS.
TEST(RemoteSecondary, DiagnosticsSelfTestGoesToTheServerWithTheRight)
{
    const quint16 port = freePort();
    test::TempProgramFolder primary;
    test::PrivateDir primaryRuntime;
    primary.copyBuiltProgram();
    const QString link = primaryRuntime.file("ttyUPS");
    const QString simOut = primary.file("sim.out");
    primary.setConfig("UPS Model", "BACKUP");
    primary.setConfig("Communications Port", "COM1");
    primary.setConfig("Language", "English");
    primary.setConfig("AC Fail", "60");
    const QString ini = primary.file("Power.INI");
    ini::Write(ini, "Ports", "COM1", link);
    ini::Write(ini, "Network", "Enabled", "1");
    ini::Write(ini, "Network", "Listen", QStringLiteral("127.0.0.1:%1").arg(port));
    privateFile(primary.file("upsmonitor.users"), "[nas]\n  password = s3cret\n  upsmon secondary\n"
                                                  "[desk]\n  password = s3cret\n  upsmon secondary\n"
                                                  "  instcmds = test.battery.start.quick\n");
    test::SimProcess sim("BACKUP", link, simOut);
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(primary.path());
    app.setEnv("XDG_RUNTIME_DIR", primaryRuntime.path());
    ASSERT_TRUE(app.start());

    // Clicks until the answer comes: before the server has listed its
    // commands, the item is greyed and a click sends nothing.
    const auto selfTestUntil = [&](const char* user, const char* answer) {
        auto f = std::make_unique<Follower>(port, "ups");
        f->remote("User", user);
        f->remote("Role", "secondary");
        f->password("s3cret");
        const QString click = f->pf.file("command");
        f->app.setEnv("UPS_COMMAND_FILE", click);
        EXPECT_TRUE(f->app.start());
        EXPECT_TRUE(test::WaitFor(
            [&] {
                if (!QFile::exists(click))
                    f->pf.writeFile("command", "selftest\n");
                return f->app.stderrText().contains(answer);
            },
            kBound))
            << f->said();
        return f;
    };
    {
        const auto f = selfTestUntil("nas", "refused UPS command test.battery.start.quick from nas: ERR ACCESS-DENIED");
        // A few more polls: still nothing at the UPS.
        const qsizetype polls = sim.out().size();
        ASSERT_TRUE(test::WaitFor([&] { return sim.out().size() > polls + 200; }, kBound));
        EXPECT_EQ(sim.count("T\\r"), 0);
        f->app.terminate();
        EXPECT_TRUE(f->app.waitFinished(kBound));
    }
    const auto f = selfTestUntil("desk", "UPS command test.battery.start.quick sent to network UPS server");
    EXPECT_TRUE(test::WaitFor([&] { return sim.count("T\\r") == 1; }, kBound)) << sim.out().right(1000).toStdString();
    f->app.terminate();
    EXPECT_TRUE(f->app.waitFinished(kBound));
    app.terminate();
    EXPECT_TRUE(app.waitFinished(kBound));
}

// STARTTLS with the server's certificate checked against the CA named in
// [Remote] CA File; against the system's store the same server is not
// trusted, and nothing (no password) is sent to it.
TEST_F(RemoteUpsd, StartTlsTrustsOnlyAVerifiedServer)
{
    if (!upsd->tls)
        GTEST_SKIP() << "openssl or the NSS tools are missing: no certificate for upsd";
    Follower f(upsd->port, "dummy");
    f.remote("Server", QStringLiteral("localhost:%1").arg(upsd->port));
    f.remote("Security", "starttls");
    f.remote("CA File", upsd->caFile());
    f.remote("User", "nas");
    f.remote("Role", "secondary");
    f.password("s3cret");
    ASSERT_TRUE(f.app.start());
    ASSERT_TRUE(f.is("CommOk", "1")) << f.said() << upsd->said().toStdString();
    EXPECT_TRUE(test::WaitFor([] { return upsd->ask("GET NUMLOGINS dummy") == "NUMLOGINS dummy 1"; }, kBound));
    EXPECT_FALSE(f.app.stderrText().contains("not trusted")) << f.said();
    f.app.terminate();
    ASSERT_TRUE(f.app.waitFinished(kBound));

    Follower g(upsd->port, "dummy");
    g.remote("Server", QStringLiteral("localhost:%1").arg(upsd->port));
    g.remote("Security", "starttls");
    g.remote("User", "nas");
    g.remote("Role", "secondary");
    g.password("s3cret");
    ASSERT_TRUE(g.app.start());
    ASSERT_TRUE(test::WaitFor([&] { return g.app.stderrText().contains("its certificate is not trusted"); }, kBound))
        << g.said();
    EXPECT_NE(g.st().value("CommOk"), "1");
    EXPECT_EQ(upsd->ask("GET NUMLOGINS dummy"), "NUMLOGINS dummy 0");
    g.app.terminate();
    EXPECT_TRUE(g.app.waitFinished(kBound));
}

// The copy a desktop session starts while the system's service runs: it
// never opens the port the service polls, follows the service's server as a
// watcher, and starts no shutdown of its own when its countdown runs out.
TEST(RemoteFollowService, AutostartFollowsTheServiceInsteadOfSteppingAside)
{
    const quint16 port = freePort();
    test::TempProgramFolder service;
    test::PrivateDir serviceRuntime;
    service.copyBuiltProgram();
    const QString link = serviceRuntime.file("ttyUPS");
    service.setConfig("UPS Model", "BACKUP");
    service.setConfig("Communications Port", "COM1");
    service.setConfig("Language", "English");
    service.setConfig("AC Fail", "60");
    ini::Write(service.file("Power.INI"), "Ports", "COM1", link);
    ini::Write(service.file("Power.INI"), "Network", "Enabled", "1");
    ini::Write(service.file("Power.INI"), "Network", "Listen", QStringLiteral("127.0.0.1:%1").arg(port));

    // systemctl says the service is active.
    test::PrivateDir bin;
    privateFile(bin.file("systemctl"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(bin.file("systemctl"), QFile::ReadOwner | QFile::ExeOwner);

    Follower desk(port, "ups");
    desk.pf.setConfig("Communications Port", "COM1");  // the same cable: it must not be opened
    ini::Write(desk.pf.file("Power.INI"), "Ports", "COM1", link);
    desk.pf.setConfig("AC Fail", "0.05");
    desk.app.setEnv("PATH", bin.path() + ":" + qEnvironmentVariable("PATH"));
    desk.app.setArgs({"--autostart"});

    test::SimProcess sim("BACKUP", link, service.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(service.path());
    app.setEnv("XDG_RUNTIME_DIR", serviceRuntime.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(desk.app.start());
    ASSERT_TRUE(desk.is("CommOk", "1")) << desk.said() << app.stderrText().toStdString();
    EXPECT_TRUE(desk.app.stderrText().contains("following it over the network")) << desk.said();
    EXPECT_TRUE(test::WaitFor([&] { return desk.st().value("InVolt") == "230"; }, kBound)) << desk.said();

    ASSERT_TRUE(sim.control("utility fail", kBound));
    EXPECT_TRUE(desk.is("UtilityOk", "0"));
    EXPECT_FALSE(desk.app.waitFinished(6000)) << "the shutdown is the service's\n" << desk.said();
    EXPECT_TRUE(test::WaitFor([&] { return desk.marks("ONBATT") == 1; }, kBound));
    desk.app.terminate();
    EXPECT_TRUE(desk.app.waitFinished(kBound));
    app.terminate();
    EXPECT_TRUE(app.waitFinished(kBound));
}
