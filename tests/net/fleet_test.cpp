// The metrics endpoint and the MQTT messages in this process: the series
// and messages made from the status record, the HTTP server's bounds, and
// the settings.
#include "link/status.h"
#include "support/settingsaid.h"
#include "net/facts.h"
#include "net/metrics.h"
#include "net/mqtt.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace ups;
using namespace ups::net;

namespace {

// The limit, in milliseconds, for every wait in this file on a socket, a server's count or
// promtool.
constexpr int kBound = 15000;

// Sets a healthy record under the given model key: link good, comm, utility and output on, fixed
// readings. It then publishes the record so CurrentFacts sees it. The manufacturer holds quotes so
// that label escaping is exercised.
void goodLink(const char* model = "BACKUP")
{
    ups::test::SetModelKey(QString::fromLatin1(model));
    Ups().status.LinkState = kLinkGood;
    Ups().status.InVolt = 230;
    Ups().status.OutVolt = 229.5f;
    Ups().status.LoadPct = 25;
    Ups().status.BattVolt = 27.2f;
    Ups().status.Frequency = 50;
    Ups().status.Temperature = 35;
    Ups().status.Manufacturer = "ACME \"Power\"";
    Ups().status.ModelName = "Line 2000";
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().publish();
}

// Splits on newlines and drops empty pieces, so a trailing newline adds no entry.
QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

// One whole HTTP exchange on a fresh connection.
struct Http {
    QTcpSocket sock;
    QByteArray got;
    // `from`: the machine it comes from, a loopback address.
    explicit Http(quint16 port, const char* from = "127.0.0.1")
    {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { got += sock.readAll(); });
        // Binding a chosen loopback source address before connecting lets one process appear as
        // several machines. This is how the tests below exercise the per-address bound.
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
    // The body, once the header's Content-Length of it has come.
    QByteArray get(const QByteArray& path, const QByteArray& headers = {})
    {
        // Cleared before writing, so on a kept-alive connection got holds only this answer.
        got.clear();
        sock.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n");
        QByteArray body;
        test::WaitFor(
            [&] {
                const qsizetype end = got.indexOf("\r\n\r\n");
                if (end < 0)
                    return false;
                const QByteArray head = got.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // 15 is the length of "content-length:". For example, "content-length: 12" gives
                // 12. With no such header the body is taken as empty.
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                // The whole body is there once got reaches the header end, plus the four bytes of
                // the blank line, plus length.
                if (got.size() < end + 4 + length)
                    return false;
                body = got.mid(end + 4, length);
                return true;
            },
            kBound);
        // Empty when the bound passes first, or when the answer has no Content-Length.
        return body;
    }
};

}  // namespace

TEST(Metrics, SeriesFollowTheRecordAndTheUpsIsAbsentWhileTheLinkIsLost)
{
    test::TempProgramFolder pf;
    Tally tally;
    struct Case {
        const char* what;
        std::function<void()> set;
        QStringList present;
        QStringList absent;
    };
    // Each case changes the record left by the one before, so their order matters: on line, then
    // on battery and low, then link lost.
    const Case cases[] = {
        {"on line",
         [] {},
         {"network_ups_tools_input_voltage{ups=\"ups\"} 230.0", "network_ups_tools_output_voltage{ups=\"ups\"} 229.5",
          "network_ups_tools_ups_load{ups=\"ups\"} 25", "network_ups_tools_ups_temperature{ups=\"ups\"} 35.0",
          "network_ups_tools_ups_status{flag=\"OL\",ups=\"ups\"} 1",
          "network_ups_tools_ups_status{flag=\"OB\",ups=\"ups\"} 0",
          "network_ups_tools_device_info{firmware=\"\",mfr=\"ACME \\\"Power\\\"\",model=\"Line 2000\",serial=\"\","
          "type=\"ups\",ups=\"ups\"} 1",
          "upsmonitor_link_up{ups=\"ups\"} 1", "# TYPE upsmonitor_events_total counter",
          "upsmonitor_events_total{event=\"ONBATT\",ups=\"ups\"} 0"},
         {}},
        {"on battery, low",
         [] {
             Ups().flags.UtilityOk = kFalse;
             Ups().flags.BattLow = kTrue;
             Ups().publish();
         },
         {"network_ups_tools_ups_status{flag=\"OB\",ups=\"ups\"} 1",
          "network_ups_tools_ups_status{flag=\"LB\",ups=\"ups\"} 1",
          "network_ups_tools_ups_status{flag=\"OL\",ups=\"ups\"} 0"},
         {}},
        {"link lost",
         [] {
             Ups().flags.CommOk = kFalse;
             Ups().publish();
         },
         {"upsmonitor_link_up{ups=\"ups\"} 0", "upsmonitor_on_battery_seconds_total{ups=\"ups\"} 0.000"},
         {"network_ups_tools_"}},
    };
    goodLink();
    for (const Case& c : cases) {
        c.set();
        const QString text = QString::fromUtf8(MetricsText(CurrentFacts(), tally, "ups"));
        // The present lines are compared whole after splitting, so value format and label order
        // must match exactly as written.
        const QStringList got = text.split('\n');
        for (const QString& l : c.present)
            EXPECT_TRUE(got.contains(l)) << c.what << ": " << l.toStdString() << "\n" << text.toStdString();
        for (const QString& a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.what << ": " << a.toStdString();
    }
    // The binary-frame families report no temperature.
    goodLink("VESPERA");
    // This model key selects a family whose record has no temperature series at all.
    EXPECT_FALSE(MetricsText(CurrentFacts(), tally, "ups").contains("temperature"));
}

TEST(Metrics, TallyCountsEventsAndTimeOnBatteryButNotWhileTheLinkIsLost)
{
    test::TempProgramFolder pf;
    // A fixed clock moves only by advanceSeconds, so the seconds on battery come out exact.
    clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    goodLink();
    Tally tally;
    // No poll has been done yet, so lastPoll is empty.
    EXPECT_FALSE(tally.lastPoll());
    tally.pollDone();
    EXPECT_EQ(tally.lastPoll()->toSecsSinceEpoch(), clock::now().toSecsSinceEpoch());

    Ups().flags.UtilityOk = kFalse;
    Ups().publish();
    tally.event(EventOf(event::UtilityFailure, clock::now()));
    tally.pollDone();
    clock::advanceSeconds(30);
    // Time on battery is measured up to the clock's now, not to the last poll.
    EXPECT_DOUBLE_EQ(tally.onBatterySeconds(), 30);  // counting now, between polls too
    Ups().flags.CommOk = kFalse;                     // link lost for 100 s: not counted
    Ups().publish();
    tally.pollDone();
    const QDateTime lastGood = *tally.lastPoll();
    clock::advanceSeconds(100);
    tally.pollDone();
    // Polls while the link is lost leave lastPoll at the last good poll.
    EXPECT_EQ(*tally.lastPoll(), lastGood);
    Ups().flags.CommOk = kTrue;
    Ups().publish();
    tally.pollDone();
    clock::advanceSeconds(5);
    Ups().flags.UtilityOk = kTrue;
    Ups().publish();
    tally.event(EventOf(event::UtilityNormal, clock::now()));
    tally.event(EventOf(event::UtilityFailure, clock::now()));
    tally.pollDone();
    clock::advanceSeconds(50);
    // 35 is 30 s before the link was lost plus 5 s after it came back. The 100 s lost and the 50 s
    // with utility back add nothing. The second ONBATT event counts as an event but adds no time,
    // since the published flags say utility is on.
    EXPECT_DOUBLE_EQ(tally.onBatterySeconds(), 35);
    EXPECT_EQ(tally.events().at("ONBATT"), 2);
    EXPECT_EQ(tally.events().at("ONLINE"), 1);
    EXPECT_EQ(tally.events().at("LOWBATT"), 0);
    EXPECT_EQ(tally.lastEvent().keyword, "ONBATT");

    // The JSON view of the same facts and tally: the live record, status flags first, and the
    // event counts.
    const QJsonObject status = StatusJson(CurrentFacts(), tally, "ups");
    EXPECT_EQ(status["link_up"].toBool(), true);
    EXPECT_EQ(status["variables"]["input.voltage"].toDouble(), 230.0);
    EXPECT_EQ(status["status"].toArray().first().toString(), "OL");
    EXPECT_EQ(status["events_total"]["ONBATT"].toInt(), 2);
    EXPECT_EQ(status["last_event"]["event"].toString(), "ONBATT");
}

TEST(Metrics, ServesOverHttpWithinItsBounds)
{
    test::TempProgramFolder pf;
    goodLink();
    Tally tally;
    tally.pollDone();
    MetricsSettings s;
    // Port 0 lets the system choose a free port; ports() reports the one bound.
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    MetricsServer server(s, tally);
    ASSERT_EQ(server.ports().size(), 1);
    const quint16 port = server.ports()[0];

    Http h(port);
    ASSERT_TRUE(h.connected());
    const QByteArray metrics = h.get("/metrics");
    // The text exposition content type that Prometheus scrapers expect.
    EXPECT_TRUE(h.got.toLower().contains("content-type: text/plain; version=0.0.4")) << h.got.toStdString();
    EXPECT_TRUE(lines(metrics).contains("upsmonitor_link_up{ups=\"ups\"} 1"));
    // Prometheus's own linter on what was served.
    if (QFile::exists("/usr/bin/promtool")) {
        QProcess promtool;
        promtool.start("/usr/bin/promtool", {"check", "metrics"});
        ASSERT_TRUE(promtool.waitForStarted(kBound));
        promtool.write(metrics);
        promtool.closeWriteChannel();
        ASSERT_TRUE(promtool.waitForFinished(kBound));
        EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().toStdString() << metrics.toStdString();
        EXPECT_EQ(promtool.readAll(), "");
    }
    // Kept alive: the next request on the same connection.
    const QJsonObject status = QJsonDocument::fromJson(h.get("/status")).object();
    EXPECT_EQ(status["ups"].toString(), "ups");
    // A 404 carries no body. The status line is checked in got, which get leaves holding the whole
    // answer.
    EXPECT_TRUE(h.get("/nothing").isEmpty());
    EXPECT_TRUE(h.got.startsWith("HTTP/1.1 404")) << h.got.toStdString();
    // Dropped at once so this connection does not count toward the bound filled below.
    h.sock.abort();

    // Silent past the idle time: closed.
    {
        MetricsSettings quick = s;
        quick.idleMs = 300;
        MetricsServer q(quick, tally);
        Http silent(q.ports()[0]);
        ASSERT_TRUE(silent.connected());
        // The first answer comes. Then silence past 300 ms closes the connection, and the server's
        // count falls to zero.
        EXPECT_FALSE(silent.get("/metrics").isEmpty());
        EXPECT_TRUE(silent.closed());
        EXPECT_TRUE(test::WaitFor([&] { return q.connectionCount() == 0; }, kBound));
    }

    // A request that never ends is cut off at the bound.
    Http big(port);
    ASSERT_TRUE(big.connected());
    // The header line never ends and is longer than kMaxRequestBytes, so no complete request can
    // arrive before the bound.
    big.sock.write("GET /metrics HTTP/1.1\r\nX-Pad: " + QByteArray(kMaxRequestBytes, 'a'));
    EXPECT_TRUE(big.closed());

    // No more connections than the bound, from as many machines as it takes;
    // one more is closed at once.
    static_assert(kMaxHttpConnections % kMaxHttpPerAddress == 0);
    std::vector<QByteArray> machines;
    for (int m = 1; m <= kMaxHttpConnections / kMaxHttpPerAddress + 1; ++m)
        machines.push_back("127.0.0." + QByteArray::number(m));
    std::vector<std::unique_ptr<Http>> many;
    for (int i = 0; i < kMaxHttpConnections; ++i) {
        many.push_back(std::make_unique<Http>(port, machines[i / kMaxHttpPerAddress].constData()));
        ASSERT_TRUE(many.back()->connected());
    }
    // A socket connected on the client side may not yet be counted by the server, hence the wait.
    ASSERT_TRUE(test::WaitFor([&] { return server.connectionCount() == kMaxHttpConnections; }, kBound));
    Http extra(port, machines.back().constData());
    EXPECT_TRUE(extra.closed());
    // The oldest connection is still served after the extra one was turned away.
    EXPECT_FALSE(many.front()->get("/metrics").isEmpty());  // those in are served
}

// What one machine can hold: its share of the places, each for the time a
// whole request takes; and a client that asks to close is closed.
TEST(Metrics, SlowSilentOrCrowdingClientsHoldNoPlace)
{
    test::TempProgramFolder pf;
    goodLink();
    Tally tally;
    MetricsSettings s;
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    // Every request must be complete within 500 ms of the connection.
    s.requestMs = 500;
    MetricsServer server(s, tally);
    const quint16 port = server.ports()[0];
    QStringList said;
    trouble::CaptureTo(&said);

    // A byte at a time, slower than a request may take: closed unanswered.
    Http slow(port);
    ASSERT_TRUE(slow.connected());
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QElapsedTimer t;
    t.start();
    qsizetype sent = 0;
    EXPECT_TRUE(test::WaitFor(
        [&] {
            // Done once the server has closed the socket.
            if (slow.sock.state() != QAbstractSocket::ConnectedState)
                return true;
            // One byte every 50 ms. The 42-byte request would take about 2.1 s, well past the 500
            // ms limit.
            if (sent < request.size() && t.elapsed() >= 50 * sent)
                slow.sock.write(request.mid(sent++, 1));
            return false;
        },
        kBound));
    // The server closed before the last byte was written, and never answered.
    EXPECT_LT(sent, request.size());
    EXPECT_TRUE(slow.got.isEmpty());
    // Connected and silent: the same.
    Http silent(port);
    ASSERT_TRUE(silent.connected());
    // Silence is cut off by the same 500 ms request limit.
    EXPECT_TRUE(silent.closed());

    // Connection: close is honoured once the answer has gone.
    Http once(port);
    ASSERT_TRUE(once.connected());
    EXPECT_FALSE(once.get("/metrics", "Connection: close\r\n").isEmpty());
    EXPECT_TRUE(once.closed());
    // Without it the connection stays for the next request.
    Http kept(port);
    ASSERT_TRUE(kept.connected());
    EXPECT_FALSE(kept.get("/metrics", "Connection: keep-alive\r\n").isEmpty());
    EXPECT_FALSE(kept.get("/metrics").isEmpty());

    // One machine has its share; another still gets in.
    MetricsSettings patient = s;
    // The full request time, so the connections held below are not cut off while they are counted.
    patient.requestMs = kHttpRequestMs;
    MetricsServer crowded(patient, tally);
    const quint16 port2 = crowded.ports()[0];
    std::vector<std::unique_ptr<Http>> mine;
    for (int i = 0; i < kMaxHttpPerAddress; ++i) {
        mine.push_back(std::make_unique<Http>(port2, "127.0.0.1"));
        ASSERT_TRUE(mine.back()->connected());
    }
    ASSERT_TRUE(test::WaitFor([&] { return crowded.connectionCount() == kMaxHttpPerAddress; }, kBound));
    // Each further connection from the full address is closed at once. Each Http is destroyed at
    // the end of its iteration.
    for (int i = 0; i < 2; ++i) {
        Http more(port2, "127.0.0.1");
        EXPECT_TRUE(more.closed());
    }
    Http other(port2, "127.0.0.2");
    ASSERT_TRUE(other.connected());
    EXPECT_FALSE(other.get("/metrics").isEmpty());
    // Exactly one line: the slow and silent closings say nothing, and the two refusals of the same
    // address are said once.
    EXPECT_EQ(said, QStringList{"metrics: 127.0.0.1 holds 4 connections at once; more are refused"});
    trouble::CaptureTo(nullptr);
}

TEST(Mqtt, SettingsDefaultToTlsAndRefuseWildcards)
{
    test::TempProgramFolder pf;
    const QString ini = pf.file("Power.INI");
    // Nothing in the INI, so MQTT is off and no settings come back.
    EXPECT_FALSE(ReadMqttSettings());
    ini::Write(ini, "MQTT", "Enabled", "1");
    QStringList said;
    trouble::CaptureTo(&said);
    EXPECT_FALSE(ReadMqttSettings());  // no server named
    ini::Write(ini, "MQTT", "Server", "broker.example");
    std::optional<MqttSettings> s = ReadMqttSettings();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->tls);
    // With no Security given, TLS is on and the port is the TLS one.
    EXPECT_EQ(s->port, kMqttTlsPort);
    EXPECT_TRUE(s->topic.startsWith("upsmonitor/"));
    EXPECT_EQ(s->discovery, "homeassistant");

    ini::Write(ini, "MQTT", "Security", "none");
    // A topic with a wildcard is not taken; the default topic under upsmonitor/ stays.
    ini::Write(ini, "MQTT", "Topic", "home/ups/#");
    s = ReadMqttSettings();
    EXPECT_FALSE(s->tls);
    EXPECT_EQ(s->port, kMqttPort);
    EXPECT_TRUE(s->topic.startsWith("upsmonitor/"));
    // A trailing slash is trimmed. A port out of range falls back to the plain default, since
    // Security is none.
    ini::Write(ini, "MQTT", "Topic", "home/ups/");
    ini::Write(ini, "MQTT", "Port", "70000");
    s = ReadMqttSettings();
    trouble::CaptureTo(nullptr);
    EXPECT_EQ(s->topic, "home/ups");
    EXPECT_EQ(s->port, kMqttPort);
    // Counts every line said since capture began, across all four reads.
    EXPECT_EQ(said.size(), 3) << said.join('\n').toStdString();
}

TEST(Mqtt, RetainedMessagesCarryDiscoveryAndStateAndOnlyOfflineWhileTheLinkIsLost)
{
    test::TempProgramFolder pf;
    goodLink();
    // The revision becomes the discovery device's sw_version.
    Ups().status.Revision = "3.1";
    Ups().publish();
    Tally tally;
    MqttSettings s;
    s.topic = "upsmonitor/desk";
    std::map<QString, QByteArray> m;
    // Keyed by topic, so a later message on the same topic would replace an earlier one.
    for (const MqttMessage& msg : RetainedMessages(s, CurrentFacts(), tally))
        m[msg.topic] = msg.payload;
    EXPECT_EQ(m["upsmonitor/desk/availability"], "online");
    EXPECT_EQ(m["upsmonitor/desk/ups.status"], "OL");
    EXPECT_EQ(m["upsmonitor/desk/input.voltage"], "230.0");
    EXPECT_FALSE(m.contains("upsmonitor/desk/last_event"));  // none yet

    const QJsonObject charge =
        QJsonDocument::fromJson(m["homeassistant/sensor/upsmonitor_desk/battery_charge/config"]).object();
    EXPECT_EQ(charge["device_class"].toString(), "battery");
    EXPECT_EQ(charge["unit_of_measurement"].toString(), "%");
    EXPECT_EQ(charge["state_class"].toString(), "measurement");
    EXPECT_EQ(charge["state_topic"].toString(), "upsmonitor/desk/battery.charge");
    EXPECT_EQ(charge["availability_topic"].toString(), "upsmonitor/desk/availability");
    // Built from the topic with slashes turned into underscores, under an upsmonitor_ prefix.
    EXPECT_EQ(charge["unique_id"].toString(), "upsmonitor_upsmonitor_desk_battery_charge");
    EXPECT_EQ(charge["device"]["manufacturer"].toString(), "ACME \"Power\"");
    EXPECT_EQ(charge["device"]["model"].toString(), "Line 2000");
    EXPECT_EQ(charge["device"]["sw_version"].toString(), "3.1");
    const QJsonObject utility =
        QJsonDocument::fromJson(m["homeassistant/binary_sensor/upsmonitor_desk/utility_power/config"]).object();
    EXPECT_EQ(utility["device_class"].toString(), "power");
    EXPECT_EQ(utility["state_topic"].toString(), "upsmonitor/desk/ups.status");
    // The binary sensor's state is derived from the ups.status text by testing for OL.
    EXPECT_TRUE(utility["value_template"].toString().contains("'OL'"));
    EXPECT_TRUE(m.contains("homeassistant/sensor/upsmonitor_desk/temperature/config"));

    tally.event(EventOf(event::UtilityFailure, clock::now()));
    Ups().flags.CommOk = kFalse;
    Ups().publish();
    m.clear();
    for (const MqttMessage& msg : RetainedMessages(s, CurrentFacts(), tally))
        m[msg.topic] = msg.payload;
    // With the link lost, only two messages are made: availability offline and the last event. No
    // readings and no discovery configs are made.
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m["upsmonitor/desk/availability"], "offline");
    EXPECT_EQ(m["upsmonitor/desk/last_event"], EventText(event::UtilityFailure).toUtf8());

    // The single event message carries the event's keyword, not its text.
    const QJsonObject e = QJsonDocument::fromJson(EventMessage(s, tally.lastEvent()).payload).object();
    EXPECT_EQ(e["event"].toString(), "ONBATT");
}

TEST(Mqtt, PlainMqttBeyondThisMachineIsRefusedUnlessAllowed)
{
    test::TempProgramFolder pf;
    QStringList said;
    trouble::CaptureTo(&said);
    MqttSettings s;
    s.server = "192.0.2.1";  // never reached: refused before any connection
    s.tls = false;
    s.port = kMqttPort;
    s.topic = "upsmonitor/desk";
    Tally tally;
    {
        MqttClient c(s, tally);
        // Exactly one attempt is made and refused in the constructor, and no connection results.
        EXPECT_EQ(c.attempts(), 1);
        EXPECT_FALSE(c.connected());
    }
    trouble::CaptureTo(nullptr);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.first().contains("plain connection to 192.0.2.1 refused")) << said.join('\n').toStdString();
}
