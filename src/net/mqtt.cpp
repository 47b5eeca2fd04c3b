/*
 * Publishes the UPS to an MQTT broker through libmosquitto, opened at run time through
 * Mosquitto(). MqttClient's Impl resolves the broker, connects asynchronously and drives the
 * library from Qt socket notifiers and timers. The library's callbacks only set flags, and
 * afterLoop acts on them once each library call has returned. sync() sends the retained state from
 * RetainedMessages through offer(), which holds each topic to a minimum gap and drops repeats,
 * while event() publishes events at once. A lost connection destroys the handle and retries with a
 * doubling delay.
 */
#include "net/mqtt.h"

#include "config/loadconfig.h"
#include "mail/secret.h"
#include "net/server.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/latelibrary.h"
#include "platform/trouble.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <map>
#include <mosquitto.h>

namespace ups::net {
namespace {

// The MQTT library (and the TLS library under it) is opened when a broker
// is configured: a monitor that publishes nothing never maps them.
struct MosquittoApi {
    // One pointer per library function used, each typed from its declaration in mosquitto.h, so
    // calls through it are checked against the real signature.
    decltype(&mosquitto_connack_string) connack_string;
    decltype(&mosquitto_connect_async) connect_async;
    decltype(&mosquitto_connect_callback_set) connect_callback_set;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_disconnect) disconnect;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&mosquitto_int_option) int_option;
    decltype(&mosquitto_lib_init) lib_init;
    decltype(&mosquitto_loop_misc) loop_misc;
    decltype(&mosquitto_loop_read) loop_read;
    decltype(&mosquitto_loop_write) loop_write;
    decltype(&mosquitto_new) new_;
    decltype(&mosquitto_publish) publish;
    decltype(&mosquitto_socket) socket;
    decltype(&mosquitto_strerror) strerror;
    decltype(&mosquitto_tls_set) tls_set;
    decltype(&mosquitto_username_pw_set) username_pw_set;
    decltype(&mosquitto_want_write) want_write;
    decltype(&mosquitto_will_set) will_set;
};

// Why the library could not start; empty while it has not failed.
QString mosquittoError;

// Null when the library cannot be opened or lacks a function.
const MosquittoApi* Mosquitto()
{
    // The static initializer runs once. A failure is kept as nullptr and never retried, and the
    // static `a` keeps the returned pointer valid for the life of the process.
    static const MosquittoApi* const api = []() -> const MosquittoApi* {
        LateLibrary lib("libmosquitto.so.1");
        static MosquittoApi a{};
        lib.find(a.connack_string, "mosquitto_connack_string");
        lib.find(a.connect_async, "mosquitto_connect_async");
        lib.find(a.connect_callback_set, "mosquitto_connect_callback_set");
        lib.find(a.destroy, "mosquitto_destroy");
        lib.find(a.disconnect, "mosquitto_disconnect");
        lib.find(a.disconnect_callback_set, "mosquitto_disconnect_callback_set");
        lib.find(a.int_option, "mosquitto_int_option");
        lib.find(a.lib_init, "mosquitto_lib_init");
        lib.find(a.loop_misc, "mosquitto_loop_misc");
        lib.find(a.loop_read, "mosquitto_loop_read");
        lib.find(a.loop_write, "mosquitto_loop_write");
        lib.find(a.new_, "mosquitto_new");
        lib.find(a.publish, "mosquitto_publish");
        lib.find(a.socket, "mosquitto_socket");
        lib.find(a.strerror, "mosquitto_strerror");
        lib.find(a.tls_set, "mosquitto_tls_set");
        lib.find(a.username_pw_set, "mosquitto_username_pw_set");
        lib.find(a.want_write, "mosquitto_want_write");
        lib.find(a.will_set, "mosquitto_will_set");
        // A single missing function fails the whole table; nothing is used from a partial set.
        if (!lib.ok()) {
            mosquittoError = QString::fromLocal8Bit(lib.error().c_str());
            return nullptr;
        }
        // The library is initialized once, on first use, before any handle is made.
        if (a.lib_init() != MOSQ_ERR_SUCCESS) {
            mosquittoError = QStringLiteral("mosquitto_lib_init failed");
            return nullptr;
        }
        return &a;
    }();
    return api;
}

const QString kSection = QStringLiteral("MQTT");
constexpr char kTrouble[] = "mqtt";
const mail::SecretSlot kMqttSecret{QStringLiteral("mqtt password"), QStringLiteral("\\mqtt.secret")};
// At-least-once delivery, for retained state, the will and events alike; only the offline message
// in the destructor uses 0.
constexpr int kQos = 1;

// What Home Assistant shows, one row per entity. A sensor's state is the
// variable's topic; a binary sensor is ON while ups.status holds its word.
struct Entity {
    const char* component;
    const char* object;
    const char* name;
    const char* variable;  // the state topic under the base topic
    const char* deviceClass;
    const char* unit;
    const char* stateClass;
    const char* word;  // binary sensors
};

// clang-format off
constexpr Entity kEntities[] = {
    {"sensor", "battery_charge", "Battery charge", "battery.charge", "battery", "%", "measurement", nullptr},
    {"sensor", "battery_voltage", "Battery voltage", "battery.voltage", "voltage", "V", "measurement", nullptr},
    {"sensor", "input_voltage", "Input voltage", "input.voltage", "voltage", "V", "measurement", nullptr},
    {"sensor", "output_voltage", "Output voltage", "output.voltage", "voltage", "V", "measurement", nullptr},
    {"sensor", "input_frequency", "Input frequency", "input.frequency", "frequency", "Hz", "measurement", nullptr},
    {"sensor", "load", "Load", "ups.load", nullptr, "%", "measurement", nullptr},
    {"sensor", "temperature", "Temperature", "ups.temperature", "temperature", "°C", "measurement", nullptr},
    {"sensor", "status", "Status", "ups.status", nullptr, nullptr, nullptr, nullptr},
    {"sensor", "last_event", "Last event", "last_event", nullptr, nullptr, nullptr, nullptr},
    {"binary_sensor", "utility_power", "Utility power", "ups.status", "power", nullptr, nullptr, "OL"},
    {"binary_sensor", "battery_low", "Battery low", "ups.status", "battery", nullptr, nullptr, "LB"},
    {"binary_sensor", "fault", "UPS fault", "ups.status", "problem", nullptr, nullptr, "ALARM"},
};
// clang-format on
const char kLastEvent[] = "last_event";

// Every character outside A-Za-z0-9_- becomes an underscore: "upsmonitor/rack-1" gives
// upsmonitor_rack-1. It is used in the client id, the discovery topics and the unique ids.
QString nodeId(const QString& topic)
{
    QString n = topic;
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    n.replace(other, QStringLiteral("_"));
    return n;
}

// First label of the host name, with the same replacement: "nas.home.lan" gives upsmonitor/nas,
// and an empty name gives upsmonitor/ups.
QString defaultTopic()
{
    QString host = QSysInfo::machineHostName().section(u'.', 0, 0);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    host.replace(other, QStringLiteral("_"));
    return QStringLiteral("upsmonitor/") + (host.isEmpty() ? QStringLiteral("ups") : host);
}

// Rejects the + and # wildcards, NUL, and names of 200 UTF-8 bytes or more.
bool validTopic(const QString& t)
{
    return !t.isEmpty() && !t.contains(u'+') && !t.contains(u'#') && !t.contains(QChar(0)) && t.toUtf8().size() < 200;
}

// Named from the UPS and the topic's last level: UPS "ups" with topic "upsmonitor/nas" gives "UPS
// ups (nas)". Manufacturer, model and firmware are added only when the UPS gives them.
QJsonObject deviceBlock(const MqttSettings& s, const UpsFacts& facts)
{
    const QString node = nodeId(s.topic);
    QJsonObject d{{QStringLiteral("identifiers"), QJsonArray{QStringLiteral("upsmonitor_") + node}},
                  {QStringLiteral("name"), QStringLiteral("UPS %1 (%2)").arg(s.ups, s.topic.section(u'/', -1))}};
    const auto put = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            d[QLatin1String(key)] = value;
    };
    put("manufacturer", facts.value(QStringLiteral("device.mfr")));
    put("model", facts.value(QStringLiteral("device.model")));
    put("sw_version", facts.value(QStringLiteral("ups.firmware")));
    return d;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

QString MqttSecretFilePath() { return mail::SecretFilePath(kMqttSecret); }

QString AvailabilityTopic(const MqttSettings& s) { return s.topic + QStringLiteral("/availability"); }

// Off unless Enabled is on and Server names a broker. Security defaults to tls and anything other
// than tls or none is taken as tls. The default port follows the chosen security. A Port that is
// not 1 to 65535 is reported and the default used.
std::optional<MqttSettings> ReadMqttSettings()
{
    const ini::Section sec = ini::ReadSection(PowerIniPath(), kSection);
    if (!IniSwitchOn(sec.value(QStringLiteral("Enabled"), QStringLiteral("0"))))
        return std::nullopt;
    MqttSettings s;
    s.server = sec.value(QStringLiteral("Server"), QString()).trimmed();
    if (s.server.isEmpty()) {
        trouble::Say(QStringLiteral("[MQTT] Server: no broker named; MQTT is off"));
        return std::nullopt;
    }
    const QString security = sec.value(QStringLiteral("Security"), QStringLiteral("tls")).trimmed().toLower();
    if (security == QLatin1String("none")) {
        s.tls = false;
    } else if (security != QLatin1String("tls")) {
        trouble::Say(QStringLiteral("[MQTT] Security: \"%1\" is neither tls nor none; using tls").arg(security));
    }
    s.allowPlain = IniSwitchOn(sec.value(QStringLiteral("AllowPlain"), QStringLiteral("0")));
    const quint16 defPort = s.tls ? kMqttTlsPort : kMqttPort;
    s.port = defPort;
    const QString port = sec.value(QStringLiteral("Port"), QString()).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const uint p = port.toUInt(&ok);
        if (ok && p >= 1 && p <= 65535)
            s.port = static_cast<quint16>(p);
        else
            trouble::Say(QStringLiteral("[MQTT] Port: \"%1\" is not a port; using %2").arg(port).arg(defPort));
    }
    s.caFile = ini::ReadWhole(PowerIniPath(), kSection, QStringLiteral("CAFile"), QString()).value_or(QString());
    s.user = sec.value(QStringLiteral("User"), QString()).trimmed();
    // Trailing slashes are chopped, so "a/b//" becomes "a/b". An empty topic takes the host's
    // default, and an invalid one is reported and replaced by the same default.
    QString topic = sec.value(QStringLiteral("Topic"), QString()).trimmed();
    while (topic.endsWith(u'/'))
        topic.chop(1);
    if (topic.isEmpty()) {
        topic = defaultTopic();
    } else if (!validTopic(topic)) {
        trouble::Say(QStringLiteral("[MQTT] Topic: \"%1\" holds a wildcard; using %2").arg(topic, defaultTopic()));
        topic = defaultTopic();
    }
    s.topic = topic;
    // An empty Discovery is kept and turns discovery off in RetainedMessages; an invalid one falls
    // back to homeassistant.
    QString discovery = sec.value(QStringLiteral("Discovery"), s.discovery).trimmed();
    while (discovery.endsWith(u'/'))
        discovery.chop(1);
    if (!discovery.isEmpty() && !validTopic(discovery)) {
        trouble::Say(QStringLiteral("[MQTT] Discovery: \"%1\" holds a wildcard; using homeassistant").arg(discovery));
        discovery = QStringLiteral("homeassistant");
    }
    s.discovery = discovery;
    s.ups = ConfiguredUpsName();
    return s;
}

// Availability always comes first, and the last event follows once there is one. While the link is
// lost nothing else is sent, so the broker keeps the last retained values. Otherwise each entity
// whose variable the UPS gives yields its state message and, with discovery on, its config.
QList<MqttMessage> RetainedMessages(const MqttSettings& s, const UpsFacts& facts, const Tally& tally)
{
    QList<MqttMessage> out;
    out.append({AvailabilityTopic(s), facts.linkUp ? QByteArrayLiteral("online") : QByteArrayLiteral("offline")});
    const EventHappened& last = tally.lastEvent();
    if (!last.keyword.isEmpty())
        out.append({s.topic + u'/' + QLatin1String(kLastEvent), last.text.toUtf8()});
    if (!facts.linkUp)
        return out;  // the values stay as they were; Home Assistant shows them unavailable

    const QString node = nodeId(s.topic);
    const QJsonObject device = deviceBlock(s, facts);
    QStringList stateTopics;
    for (const Entity& e : kEntities) {
        const QString variable = QLatin1String(e.variable);
        const bool lastEvent = variable == QLatin1String(kLastEvent);
        if (!lastEvent && facts.value(variable).isEmpty())
            continue;  // not given by this model
        const QString state = s.topic + u'/' + variable;
        // Four rows read ups.status, so its state topic is sent once. The last_event row publishes
        // no state here, because its state was appended above.
        if (!lastEvent && !stateTopics.contains(state)) {
            stateTopics.append(state);
            out.append({state, facts.value(variable).toUtf8()});
        }
        if (s.discovery.isEmpty())
            continue;
        QJsonObject c{
            {QStringLiteral("name"), QLatin1String(e.name)},
            {QStringLiteral("unique_id"), QStringLiteral("upsmonitor_%1_%2").arg(node, QLatin1String(e.object))},
            {QStringLiteral("object_id"), QStringLiteral("%1_%2").arg(node, QLatin1String(e.object))},
            {QStringLiteral("state_topic"), state},
            {QStringLiteral("availability_topic"), AvailabilityTopic(s)},
            {QStringLiteral("device"), device},
        };
        if (e.deviceClass)
            c[QStringLiteral("device_class")] = QLatin1String(e.deviceClass);
        if (e.unit)
            c[QStringLiteral("unit_of_measurement")] = QString::fromUtf8(e.unit);
        if (e.stateClass)
            c[QStringLiteral("state_class")] = QLatin1String(e.stateClass);
        // Binary sensors test the space-separated status for their word: with word LB, a status of
        // "OB LB" reads ON.
        if (e.word)
            c[QStringLiteral("value_template")] =
                QStringLiteral("{{ 'ON' if '%1' in value.split() else 'OFF' }}").arg(QLatin1String(e.word));
        // The discovery config goes to <discovery>/<component>/<node>/<object>/config.
        out.append({QStringLiteral("%1/%2/%3/%4/config")
                        .arg(s.discovery, QLatin1String(e.component), node, QLatin1String(e.object)),
                    json(c)});
    }
    return out;
}

// The event as compact JSON with a UTC time; event() publishes it unretained.
MqttMessage EventMessage(const MqttSettings& s, const EventHappened& e)
{
    return {s.topic + QStringLiteral("/event"), json({{QStringLiteral("event"), e.keyword},
                                                      {QStringLiteral("text"), e.text},
                                                      {QStringLiteral("time"), e.at.toUTC().toString(Qt::ISODate)}})};
}

struct MqttClient::Impl {
    Impl(MqttClient* owner, MqttSettings settings, const Tally& t) : q(owner), s(std::move(settings)), tally(t) { }

    MqttClient* q;
    MqttSettings s;
    const Tally& tally;
    mosquitto* m = nullptr;
    std::optional<QString> password;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    QTimer retry, misc, flush, connectWait;
    int retryMs = kMqttFirstRetryMs;
    int attempts = 0;
    bool isConnected = false;
    // Set by the library's callbacks, acted on once its call has returned.
    bool gotConnack = false;
    int connackCode = 0;
    bool dropped = false;
    // Id of the host lookup in flight, or -1; the destructor aborts it so its callback never runs
    // on a destroyed Impl.
    int lookup = -1;

    // Per retained topic: the payload last accepted by the library and when, whether anything was
    // ever sent, and a newer payload held back by the gap.
    struct Topic {
        std::optional<QByteArray> sent;
        qint64 at = 0;
        bool everSent = false;
        std::optional<QByteArray> pending;
    };
    std::map<QString, Topic> topics;

    void start();
    void attempt();
    void connectTo(const QHostAddress& address);
    void watch();
    void unwatch();
    void afterLoop(int rc);
    void lost(const QString& why);
    void offer(const QString& topic, const QByteArray& payload);
    bool publish(const QString& topic, const QByteArray& payload, bool retain);
    void flushDue();
    // Write readiness is watched only while the library has bytes queued; a socket is nearly
    // always writable, so otherwise the notifier would fire over and over.
    void updateWrite()
    {
        if (writable && m)
            writable->setEnabled(Mosquitto()->want_write(m));
    }
};

// The timers are all single-shot and re-armed by hand. With a user set, the first attempt waits
// for the password to load. A password that cannot be read is reported, but the attempt still goes
// ahead with none.
void MqttClient::Impl::start()
{
    for (QTimer* t : {&retry, &misc, &flush, &connectWait})
        t->setSingleShot(true);
    QObject::connect(&retry, &QTimer::timeout, q, [this] { attempt(); });
    QObject::connect(&connectWait, &QTimer::timeout, q,
                     [this] { lost(QStringLiteral("no answer within %1 s").arg(kMqttConnectWaitMs / 1000)); });
    QObject::connect(&misc, &QTimer::timeout, q, [this] {
        if (!m)
            return;
        afterLoop(Mosquitto()->loop_misc(m));  // keep-alive pings
        // Pings are kept up only while connected, every quarter of the keep-alive.
        if (isConnected)
            misc.start(kMqttKeepAliveS * 1000 / 4);
    });
    QObject::connect(&flush, &QTimer::timeout, q, [this] { flushDue(); });
    if (s.user.isEmpty()) {
        attempt();
        return;
    }
    mail::LoadPassword(kMqttSecret, q, [this](const std::optional<QString>& pw, const QString& error) {
        if (!error.isEmpty())
            trouble::Say(QStringLiteral("MQTT: the password cannot be read: ") + error);
        password = pw;
        attempt();
    });
}

void MqttClient::Impl::attempt()
{
    // Counts every try, including those that fail before reaching the network.
    ++attempts;
    QHostAddress literal;
    // A literal address skips the lookup; otherwise only the first address found is tried.
    if (literal.setAddress(s.server)) {
        connectTo(literal);
        return;
    }
    lookup = QHostInfo::lookupHost(s.server, q, [this](const QHostInfo& info) {
        lookup = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            lost(QStringLiteral("%1: %2").arg(s.server, info.errorString()));
            return;
        }
        connectTo(info.addresses().constFirst());
    });
}

void MqttClient::Impl::connectTo(const QHostAddress& address)
{
    // The refusal and the missing library below raise trouble without calling lost(), so no retry
    // is scheduled.
    if (!s.tls && !s.allowPlain && !address.isLoopback()) {
        // Passwords and readings would cross the network in the clear.
        trouble::Raise(QLatin1String(kTrouble),
                       QStringLiteral("MQTT: plain connection to %1 refused; set Security=tls, or AllowPlain=1 "
                                      "for a trusted network")
                           .arg(address.toString()));
        return;  // not retried: only a change of settings helps
    }
    if (!Mosquitto()) {
        trouble::Raise(QLatin1String(kTrouble),
                       QStringLiteral(
                           "MQTT: the MQTT library (libmosquitto.so.1) cannot be opened (%1); nothing is published")
                           .arg(mosquittoError));
        return;  // not retried: only an installed library helps
    }
    // A handle from an earlier try is destroyed before a new one replaces it.
    if (m)
        Mosquitto()->destroy(m);
    // Clean session, with the Impl as the user data the callbacks get back; the client id is
    // derived from the topic.
    m = Mosquitto()->new_(QStringLiteral("upsmonitor-%1").arg(nodeId(s.topic)).toUtf8().constData(), true, this);
    if (!m) {
        lost(QStringLiteral("out of memory"));
        return;
    }
    Mosquitto()->int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Captureless lambdas convert to the C callback pointers, and `obj` is the Impl passed to
    // new_.
    Mosquitto()->connect_callback_set(m, [](mosquitto*, void* obj, int rc) {
        auto* d = static_cast<Impl*>(obj);
        d->gotConnack = true;
        d->connackCode = rc;
    });
    Mosquitto()->disconnect_callback_set(m,
                                         [](mosquitto*, void* obj, int) { static_cast<Impl*>(obj)->dropped = true; });
    const QByteArray will = AvailabilityTopic(s).toUtf8();
    // Seven is the length of "offline", published retained by the broker if the connection dies
    // without a clean disconnect.
    Mosquitto()->will_set(m, will.constData(), 7, "offline", kQos, true);
    if (!s.user.isEmpty()) {
        const QByteArray pw = password.value_or(QString()).toUtf8();
        // A null password sends the user name alone, when none was loaded.
        Mosquitto()->username_pw_set(m, s.user.toUtf8().constData(), password ? pw.constData() : nullptr);
    }
    if (s.tls) {
        // Without a CA file the operating system's certificate store is used.
        if (s.caFile.isEmpty())
            Mosquitto()->int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            Mosquitto()->tls_set(m, s.caFile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
    }
    // With TLS the certificate is checked against the name, so the library
    // is given the name (it looks it up again, just resolved); plain, the
    // address found.
    const QByteArray host = (s.tls ? s.server : address.toString()).toUtf8();
    // Flags from an earlier connection are reset, so they cannot be taken for this one.
    dropped = false;
    gotConnack = false;
    const int rc = Mosquitto()->connect_async(m, host.constData(), s.port, kMqttKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        // For MOSQ_ERR_ERRNO the system error text is used, otherwise the library's own.
        lost(QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : Mosquitto()->strerror(rc)));
        return;
    }
    watch();
    // A broker that accepts the socket but never answers is given up on after kMqttConnectWaitMs.
    connectWait.start(kMqttConnectWaitMs);
}

void MqttClient::Impl::watch()
{
    unwatch();
    // The socket exists only after connect_async succeeded; without it the attempt counts as lost.
    const int fd = Mosquitto()->socket(m);
    if (fd < 0) {
        lost(QStringLiteral("no socket"));
        return;
    }
    // Children of the client, so one whose deletion is still pending goes
    // with it.
    readable = new QSocketNotifier(fd, QSocketNotifier::Read, q);
    writable = new QSocketNotifier(fd, QSocketNotifier::Write, q);
    // Each notifier runs one library read or write call and passes its result to afterLoop.
    QObject::connect(readable, &QSocketNotifier::activated, q, [this] { afterLoop(Mosquitto()->loop_read(m, 1)); });
    QObject::connect(writable, &QSocketNotifier::activated, q, [this] { afterLoop(Mosquitto()->loop_write(m, 1)); });
    updateWrite();
}

void MqttClient::Impl::unwatch()
{
    // Possibly from within a notifier's own signal: deleted later.
    for (QSocketNotifier** n : {&readable, &writable}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect();
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void MqttClient::Impl::afterLoop(int rc)
{
    // A CONNACK is handled first. Acceptance stops the wait, resets the retry delay, clears the
    // trouble, forgets what was sent so sync republishes every retained topic, and starts the
    // pings. A refusal is treated as a loss, with the broker's reason.
    if (gotConnack) {
        gotConnack = false;
        if (connackCode == 0) {
            connectWait.stop();
            isConnected = true;
            retryMs = kMqttFirstRetryMs;
            trouble::Clear(QLatin1String(kTrouble),
                           QStringLiteral("MQTT: connected to %1 port %2").arg(s.server).arg(s.port));
            // A broker that restarted may have lost what it retained.
            for (auto& [topic, t] : topics)
                t.sent.reset();
            misc.start(kMqttKeepAliveS * 1000 / 4);
            q->sync();
        } else {
            lost(QString::fromUtf8(Mosquitto()->connack_string(connackCode)));
            return;
        }
    }
    // MOSQ_ERR_NO_CONN is tolerated and any other error is a loss, as is a drop reported by the
    // callback. The message says "connection closed" only for a drop whose call succeeded.
    if (dropped || (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)) {
        lost(dropped && rc == MOSQ_ERR_SUCCESS ? QStringLiteral("connection closed")
             : rc == MOSQ_ERR_ERRNO            ? QString::fromUtf8(strerror(errno))
                                               : QString::fromUtf8(Mosquitto()->strerror(rc)));
        return;
    }
    updateWrite();
}

void MqttClient::Impl::lost(const QString& why)
{
    // Tears down everything tied to the handle and keeps the topics; their sent values are reset
    // on the next successful connect.
    unwatch();
    const bool was = isConnected;
    isConnected = false;
    dropped = false;
    misc.stop();
    connectWait.stop();
    flush.stop();
    if (m) {
        Mosquitto()->destroy(m);
        m = nullptr;
    }
    trouble::Raise(QLatin1String(kTrouble),
                   QStringLiteral("MQTT: %1 broker %2 port %3: %4; trying again")
                       .arg(was ? QStringLiteral("lost the") : QStringLiteral("cannot reach the"), s.server)
                       .arg(s.port)
                       .arg(why));
    // The delay doubles after each loss up to kMqttLastRetryMs: retryMs, then 2×, 4× and so on,
    // until a CONNACK resets it.
    retry.start(retryMs);
    retryMs = std::min(retryMs * 2, kMqttLastRetryMs);
}

bool MqttClient::Impl::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    // Nothing is queued while disconnected; false tells offer() to record nothing, so the next
    // sync offers the payload again.
    if (!isConnected || !m)
        return false;
    const int rc = Mosquitto()->publish(m, nullptr, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                        payload.constData(), kQos, retain);
    // Publishing queues bytes, so write readiness has to be watched.
    updateWrite();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::Impl::offer(const QString& topic, const QByteArray& payload)
{
    // The entry is created on first offer with nothing sent, so the first payload of every topic
    // goes out.
    Topic& t = topics[topic];
    if (t.sent == payload) {
        t.pending.reset();  // changed and changed back within the gap
        return;
    }
    const qint64 now = clock::monotonicMs();
    // A change within kMqttMinGapMs of the last send is held. If the gap were 5000 ms, a change
    // 2000 ms after the send would wait 3000 ms. The flush timer is only ever brought forward, so
    // it fires for the earliest topic due.
    if (t.everSent && now - t.at < kMqttMinGapMs) {
        t.pending = payload;
        const int wait = static_cast<int>(kMqttMinGapMs - (now - t.at));
        if (!flush.isActive() || flush.remainingTime() > wait)
            flush.start(wait);
        return;
    }
    if (publish(topic, payload, true)) {
        t.sent = payload;
        t.at = now;
        t.everSent = true;
        t.pending.reset();
    }
}

void MqttClient::Impl::flushDue()
{
    // Collected first, so offer(), which updates each entry, runs outside the loop over the map. A
    // topic not yet due is held again and the flush timer re-armed.
    std::vector<std::pair<QString, QByteArray>> due;
    for (auto& [topic, t] : topics)
        if (t.pending)
            due.emplace_back(topic, *t.pending);
    for (const auto& [topic, payload] : due)
        offer(topic, payload);
}

MqttClient::MqttClient(MqttSettings s, const Tally& tally) : d_(std::make_unique<Impl>(this, std::move(s), tally))
{
    d_->start();
}

// Aborts the lookup so its callback cannot touch this Impl. When connected, the client says
// offline itself, retained, because a clean disconnect sends no will. The notifiers are deleted
// outright, and the handle and the trouble go last.
MqttClient::~MqttClient()
{
    Impl& d = *d_;
    if (d.lookup >= 0)
        QHostInfo::abortHostLookup(d.lookup);
    if (d.m && d.isConnected) {
        // A clean leave: the will is not sent, so say it ourselves.
        Mosquitto()->publish(d.m, nullptr, AvailabilityTopic(d.s).toUtf8().constData(), 7, "offline", 0, true);
        Mosquitto()->disconnect(d.m);
    }
    for (QSocketNotifier* n : {d.readable, d.writable})
        delete n;
    d.readable = d.writable = nullptr;
    if (d.m)
        Mosquitto()->destroy(d.m);
    trouble::Clear(QLatin1String(kTrouble), {});
}

// Each retained message is offered; offer() drops payloads unchanged since they were last sent and
// delays those within the gap.
void MqttClient::sync()
{
    if (!d_->isConnected)
        return;
    for (const MqttMessage& msg : RetainedMessages(d_->s, CurrentFacts(), d_->tally))
        d_->offer(msg.topic, msg.payload);
}

// Events are neither retained nor held to the gap, and one that happens while disconnected is
// lost.
void MqttClient::event(const EventHappened& e)
{
    if (e.keyword.isEmpty())
        return;
    const MqttMessage msg = EventMessage(d_->s, e);
    d_->publish(msg.topic, msg.payload, false);
}

bool MqttClient::connected() const { return d_->isConnected; }
int MqttClient::attempts() const { return d_->attempts; }

}  // namespace ups::net
