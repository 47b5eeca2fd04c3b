// The real monitor on the simulated UPS, watched the way a fleet watches it:
// Debian's prometheus scraping its metrics, and Debian's mosquitto broker
// carrying its MQTT messages to mosquitto_sub. One rig for the whole story,
// since each real peer takes seconds to start.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

using namespace ups;

namespace {

constexpr int kBound = 60000;  // generous: the machine is shared
const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kSub = QStringLiteral("/usr/bin/mosquitto_sub");
const QString kPasswd = QStringLiteral("/usr/bin/mosquitto_passwd");
const QString kPrometheus = QStringLiteral("/usr/bin/prometheus");
const QString kPassword = QStringLiteral("rig-secret");
const QString kTopic = QStringLiteral("upsmonitor/rig");

// A child ended with SIGTERM whichever way the test ends.
struct Child : QProcess {
    ~Child() override { stop(); }
    void stop()
    {
        if (state() == NotRunning)
            return;
        ::kill(static_cast<pid_t>(processId()), SIGTERM);
        if (!waitForFinished(10000)) {
            kill();
            waitForFinished();
        }
    }
};

bool listening(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return s.waitForConnected(1000);
}

// The body of a GET on loopback; empty when there is no answer.
QByteArray httpGet(quint16 port, const QString& pathAndQuery)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!s.waitForConnected(5000))
        return {};
    s.write("GET " + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QByteArray got;
    while (s.waitForReadyRead(5000))
        got += s.readAll();
    got += s.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : got.mid(end + 4);
}

struct Broker {
    test::PrivateDir dir;
    quint16 port = test::FreeLoopbackPort();
    Child proc;
    bool start()
    {
        QFile conf(dir.file("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // Run by root, the broker would become the user "mosquitto", who
        // cannot enter the test's private folder.
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous false\npassword_file %2\n"
                                  "persistence false\n%3")
                       .arg(port)
                       .arg(dir.file("passwd"), ::geteuid() == 0 ? QStringLiteral("user root\n") : QString())
                       .toUtf8());
        conf.close();
        // The monitor's login; its password reaches the monitor through its
        // secret file only.
        if (QProcess::execute(kPasswd, {"-b", "-c", dir.file("passwd"), "rig", kPassword}) != 0)
            return false;
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(kBroker, {"-c", conf.fileName()});
        return proc.waitForStarted(10000) && test::WaitFor([&] { return listening(port); }, kBound);
    }
};

// mosquitto_sub on every topic, its lines kept as "topic payload".
struct Sub {
    Child proc;
    QByteArray out;
    explicit Sub(quint16 port)
    {
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] { out += proc.readAllStandardOutput(); });
        proc.start(kSub, {"-h", "127.0.0.1", "-p", QString::number(port), "-u", "rig", "-P", kPassword, "-v", "-t",
                          "upsmonitor/#", "-t", "homeassistant/#"});
    }
    ~Sub()
    {
        proc.disconnect();  // its last output must not reach `out`, gone first
        proc.stop();
    }
    QList<QByteArray> lines() const { return out.split('\n'); }
    // The payloads seen on `topic`, in order.
    QList<QByteArray> on(const QString& topic) const
    {
        QList<QByteArray> p;
        const QByteArray head = topic.toUtf8() + ' ';
        for (const QByteArray& l : lines())
            if (l.startsWith(head))
                p.append(l.mid(head.size()));
        return p;
    }
    bool saw(const QString& topic, const QByteArray& payload, int ms = kBound)
    {
        return test::WaitFor([&] { return on(topic).contains(payload); }, ms);
    }
};

}  // namespace

TEST(FleetApp, PrometheusAndMqttFollowTheMonitor)
{
    for (const QString& p : {kBroker, kSub, kPasswd, kPrometheus})
        if (!QFile::exists(p))
            GTEST_SKIP() << p.toStdString() << " is not installed";
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    const QString link = runtime.file("ttyUPS");
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.proc.readAll().toStdString();
    const quint16 metricsPort = test::FreeLoopbackPort();

    pf.copyBuiltProgram();
    pf.setConfig("UPS Model", "BACKUP");
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Language", "English");
    pf.setConfig("AC Fail", "60");  // no shutdown while the test plays
    pf.setConfig("Low Battery", "60");
    const QString ini = pf.file("Power.INI");
    ini::Write(ini, "Ports", "COM1", link);
    ini::Write(ini, "Metrics", "Enabled", "1");
    ini::Write(ini, "Metrics", "Listen", QStringLiteral("127.0.0.1:%1").arg(metricsPort));
    ini::Write(ini, "MQTT", "Enabled", "1");
    ini::Write(ini, "MQTT", "Server", "127.0.0.1");
    ini::Write(ini, "MQTT", "Port", QString::number(broker.port));
    ini::Write(ini, "MQTT", "Security", "none");
    ini::Write(ini, "MQTT", "Topic", kTopic);
    ini::Write(ini, "MQTT", "User", "rig");
    pf.writeFile("mqtt.secret", kPassword.toUtf8());
    QFile::setPermissions(pf.file("mqtt.secret"), QFile::ReadOwner | QFile::WriteOwner);

    test::SimProcess sim("BACKUP", link, pf.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    auto sub = std::make_unique<Sub>(broker.port);
    test::AppProcess app(pf.path());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    app.unsetEnv("DBUS_SESSION_BUS_ADDRESS");  // no desktop store: the secret file
    ASSERT_TRUE(app.start());
    auto metrics = [&] { return httpGet(metricsPort, "/metrics"); };
    auto status = [&] { return QJsonDocument::fromJson(httpGet(metricsPort, "/status")).object(); };

    // Up, with its identity read.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return status()[QLatin1String("variables")][QLatin1String("device.mfr")].toString() == "SIMULATED POWER";
        },
        kBound))
        << app.stderrText().toStdString();
    const double charge = status()[QLatin1String("variables")][QLatin1String("battery.charge")].toDouble();

    // Prometheus scrapes the endpoint for a few seconds; its query API then
    // gives the charge.
    {
        const quint16 promPort = test::FreeLoopbackPort();
        pf.writeFile("prometheus.yml", QStringLiteral("global:\n  scrape_interval: 1s\n"
                                                      "scrape_configs:\n  - job_name: upsmonitor\n"
                                                      "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                                           .arg(metricsPort)
                                           .toUtf8());
        Child prom;
        prom.setProcessChannelMode(QProcess::MergedChannels);
        prom.start(kPrometheus, {"--config.file=" + pf.file("prometheus.yml"), "--storage.tsdb.path=" + pf.file("tsdb"),
                                 "--web.listen-address=127.0.0.1:" + QString::number(promPort)});
        ASSERT_TRUE(prom.waitForStarted(10000));
        QJsonArray result;
        const bool answered = test::WaitFor(
            [&] {
                result =
                    QJsonDocument::fromJson(httpGet(promPort, "/api/v1/query?query=network_ups_tools_battery_charge"))
                        .object()[QLatin1String("data")][QLatin1String("result")]
                        .toArray();
                return !result.isEmpty();
            },
            kBound);
        ASSERT_TRUE(answered) << prom.readAll().toStdString();
        const QJsonObject series = result.first().toObject();
        EXPECT_EQ(series["metric"][QLatin1String("ups")].toString(), "ups");
        EXPECT_EQ(series["value"].toArray().at(1).toString().toDouble(), charge);
        const QJsonArray up = QJsonDocument::fromJson(httpGet(promPort, "/api/v1/query?query=up"))
                                  .object()[QLatin1String("data")][QLatin1String("result")]
                                  .toArray();
        ASSERT_FALSE(up.isEmpty());
        EXPECT_EQ(up.first()[QLatin1String("value")].toArray().at(1).toString(), "1");
    }

    // Home Assistant's discovery: valid JSON with the keys it needs, one
    // device for every entity.
    ASSERT_TRUE(sub->saw(kTopic + "/availability", "online")) << sub->out.toStdString();
    ASSERT_TRUE(
        test::WaitFor([&] { return sub->on("homeassistant/sensor/upsmonitor_rig/battery_charge/config").size() > 0; },
                      kBound));
    int configs = 0;
    for (const QByteArray& l : sub->lines()) {
        if (!l.startsWith("homeassistant/"))
            continue;
        ++configs;
        const QByteArray topic = l.left(l.indexOf(' '));
        QJsonParseError err;
        const QJsonObject c = QJsonDocument::fromJson(l.mid(l.indexOf(' ') + 1), &err).object();
        ASSERT_EQ(err.error, QJsonParseError::NoError) << l.toStdString();
        for (const char* key : {"name", "unique_id", "state_topic", "availability_topic", "device"})
            EXPECT_TRUE(c.contains(key)) << key << " in " << l.toStdString();
        EXPECT_EQ(c["availability_topic"].toString(), kTopic + "/availability");
        EXPECT_EQ(c["device"][QLatin1String("identifiers")].toArray().first().toString(), "upsmonitor_upsmonitor_rig");
        if (topic.endsWith("/input_voltage/config")) {
            EXPECT_EQ(c["device_class"].toString(), "voltage");
            EXPECT_EQ(c["unit_of_measurement"].toString(), "V");
            EXPECT_EQ(c["state_class"].toString(), "measurement");
        }
    }
    EXPECT_GE(configs, 10);
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const QList<QByteArray> c = sub->on("homeassistant/sensor/upsmonitor_rig/battery_charge/config");
            return !c.isEmpty() && QJsonDocument::fromJson(c.last())
                                           .object()[QLatin1String("device")][QLatin1String("manufacturer")]
                                           .toString() == "SIMULATED POWER";
        },
        kBound));
    EXPECT_TRUE(sub->saw(kTopic + "/ups.status", "OL"));
    EXPECT_TRUE(sub->saw(kTopic + "/input.voltage", "230.0"));

    // Utility failure: the state topic, the event topic and the counters.
    ASSERT_TRUE(sim.control("utility fail", kBound));
    EXPECT_TRUE(sub->saw(kTopic + "/ups.status", "OB"));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            for (const QByteArray& e : sub->on(kTopic + "/event"))
                if (QJsonDocument::fromJson(e).object()[QLatin1String("event")].toString() == "ONBATT")
                    return true;
            return false;
        },
        kBound))
        << sub->out.toStdString();
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const QByteArray m = metrics();
            return m.contains("network_ups_tools_ups_status{flag=\"OB\",ups=\"ups\"} 1") &&
                   m.contains("upsmonitor_events_total{event=\"ONBATT\",ups=\"ups\"} 1");
        },
        kBound));

    // The link lost: the UPS series go, the availability says offline.
    const qsizetype offline = sub->on(kTopic + "/availability").count("offline");
    ASSERT_TRUE(sim.control("silent on", kBound));
    EXPECT_TRUE(test::WaitFor([&] { return metrics().contains("upsmonitor_link_up{ups=\"ups\"} 0"); }, kBound));
    EXPECT_FALSE(metrics().contains("network_ups_tools_"));
    EXPECT_TRUE(test::WaitFor([&] { return sub->on(kTopic + "/availability").count("offline") > offline; }, kBound));
    ASSERT_TRUE(sim.control("silent off", kBound));
    EXPECT_TRUE(test::WaitFor([&] { return metrics().contains("upsmonitor_link_up{ups=\"ups\"} 1"); }, kBound));

    // One message per change: the status said OB once, however often polled.
    EXPECT_EQ(sub->on(kTopic + "/ups.status").count("OB"), 1) << sub->out.toStdString();

    // The broker restarts (forgetting every retained message): the monitor
    // connects again by itself and says it all again.
    sub.reset();
    broker.proc.stop();
    ASSERT_TRUE(broker.start());
    sub = std::make_unique<Sub>(broker.port);
    EXPECT_TRUE(sub->saw(kTopic + "/availability", "online")) << app.stderrText().toStdString();
    EXPECT_TRUE(sub->saw(kTopic + "/ups.status", "OB"));

    // Killed: the broker gives its last will.
    app.kill();
    EXPECT_TRUE(app.waitFinished(kBound));
    EXPECT_TRUE(sub->saw(kTopic + "/availability", "offline")) << sub->out.toStdString();
}
