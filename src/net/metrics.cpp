/*
 * Serves the fleet's HTTP endpoints: /metrics renders a fresh UpsFacts snapshot and the shared
 * Tally in the Prometheus text format through the small Writer, and /status renders the same data
 * as JSON. MetricsServer adds both routes to a QHttpServer and gives it one BoundedListener per
 * configured endpoint. Each listener vets every accepted socket: it caps connections overall and
 * per peer, times out idle and slow requests, and measures unanswered bytes before and after the
 * HTTP server reads them. The server owns the bound listeners; MetricsServer keeps plain pointers
 * to report ports and open connections.
 */
#include "net/metrics.h"

#include "config/loadconfig.h"
#include "net/crowding.h"
#include "net/webpage.h"
#include "platform/ini.h"
#include "platform/trouble.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <map>
#include <unistd.h>

namespace ups::net {
namespace {

const QString kSection = QStringLiteral("Metrics");
// Key under which a failure to listen is raised and cleared, so one raise replaces the last.
constexpr char kListenTrouble[] = "metrics-listen";

// A label value as the text format wants it.
QString labelValue(const QString& v)
{
    // Backslash and double quote get a backslash before them, and a newline becomes the two
    // characters \n; for example a"b becomes a\"b. Everything else is copied as it is.
    QString out;
    out.reserve(v.size());
    for (const QChar c : v) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

// "battery.charge" as a series name.
QString seriesName(const QString& variable)
{
    // Dots and hyphens become underscores: "battery.charge" gives
    // network_ups_tools_battery_charge.
    QString n = variable;
    n.replace(u'.', u'_').replace(u'-', u'_');
    return QStringLiteral("network_ups_tools_") + n;
}

// Builds the exposition text: family() writes the HELP and TYPE lines and sets the name used by
// the sample() calls after it, so samples must follow their own family.
class Writer {
public:
    explicit Writer(const QString& ups) : ups_(labelValue(ups)) { }
    void family(const QString& name, const QString& help, const char* type)
    {
        name_ = name;
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(name, help, QLatin1String(type));
    }
    // One sample of the family; `labels` without the ups label, sorted.
    void sample(const QString& value, const QList<std::pair<QString, QString>>& labels = {})
    {
        // Example line: network_ups_tools_ups_status{flag="OL",ups="ups"} 1. The ups label always
        // comes last, after the caller's labels.
        text_ += name_ + u'{';
        for (const auto& [k, v] : labels)
            text_ += k + QStringLiteral("=\"") + labelValue(v) + QStringLiteral("\",");
        text_ += QStringLiteral("ups=\"") + ups_ + QStringLiteral("\"} ") + value + u'\n';
    }
    QByteArray bytes() const { return text_.toUtf8(); }

private:
    QString ups_;
    QString name_;
    QString text_;
};

// Three decimals, for seconds in both the counters and the timestamp.
QString seconds(double s) { return QString::number(s, 'f', 3); }

}  // namespace

std::optional<MetricsSettings> ReadMetricsSettings()
{
    const QString path = PowerIniPath();
    const ini::Section sec = ini::ReadSection(path, kSection);
    if (!IniSwitchOn(sec.value(QStringLiteral("Enabled"), QStringLiteral("0"))))
        return std::nullopt;
    MetricsSettings s;
    const QString fallback = QStringLiteral("127.0.0.1:%1").arg(kMetricsPort);
    const QString listen = sec.value(QStringLiteral("Listen"), fallback).trimmed();
    QStringList bad;
    s.listen = ParseListen(listen.isEmpty() ? fallback : listen, &bad, kMetricsPort);
    for (const QString& b : bad)
        trouble::Say(QStringLiteral("[Metrics] Listen: \"%1\" is not an address:port; left out").arg(b));
    if (s.listen.isEmpty()) {
        trouble::Say(QStringLiteral("[Metrics] Listen: no address to listen on; using %1").arg(fallback));
        s.listen = ParseListen(fallback, nullptr, kMetricsPort);
    }
    s.ups = ConfiguredUpsName();
    return s;
}

// UPS series appear only while the link is up, but the monitor's own series always appear.
// Variables that are not numbers are skipped, because a sample value must be a number.
QByteArray MetricsText(const UpsFacts& facts, const Tally& tally, const QString& ups)
{
    Writer w(ups);
    // While the link is lost the UPS series are absent, so no stale value
    // is graphed or alerted on.
    if (facts.linkUp) {
        for (const Variable& v : facts.vars) {
            if (!v.number)
                continue;
            w.family(seriesName(v.name), VariableDescription(v.name), "gauge");
            w.sample(v.value);
        }
        w.family(QStringLiteral("network_ups_tools_ups_status"),
                 QStringLiteral("UPS status flag (1 while ups.status holds it)"), "gauge");
        // Every known word is written, held or not, so a flag that clears reads 0 rather than
        // going missing.
        for (const QString& word : KnownStatusWords())
            w.sample(facts.status.contains(word) ? QStringLiteral("1") : QStringLiteral("0"), {{"flag", word}});
        w.family(QStringLiteral("network_ups_tools_device_info"), QStringLiteral("UPS device information"), "gauge");
        // The labels are listed in sorted order, as Writer::sample expects; the sample value is
        // always 1 and the information is in the labels.
        w.sample(QStringLiteral("1"), {{"firmware", facts.value(QStringLiteral("ups.firmware"))},
                                       {"mfr", facts.value(QStringLiteral("device.mfr"))},
                                       {"model", facts.value(QStringLiteral("device.model"))},
                                       {"serial", QString()},
                                       {"type", facts.value(QStringLiteral("device.type"))}});
    }
    w.family(QStringLiteral("upsmonitor_link_up"), QStringLiteral("Link to the UPS up (1) or lost (0)"), "gauge");
    w.sample(facts.linkUp ? QStringLiteral("1") : QStringLiteral("0"));
    w.family(QStringLiteral("upsmonitor_events_total"),
             QStringLiteral("Power events logged since the monitor started, by keyword"), "counter");
    for (const auto& [keyword, count] : tally.events())
        w.sample(QString::number(count), {{"event", keyword}});
    w.family(QStringLiteral("upsmonitor_on_battery_seconds_total"),
             QStringLiteral("Seconds the UPS ran on battery since the monitor started"), "counter");
    w.sample(seconds(tally.onBatterySeconds()));
    // Left out until the first good poll, so no zero timestamp is shown.
    if (const std::optional<QDateTime> last = tally.lastPoll()) {
        w.family(QStringLiteral("upsmonitor_last_poll_timestamp_seconds"),
                 QStringLiteral("Unix time of the last good reply from the UPS"), "gauge");
        w.sample(seconds(static_cast<double>(last->toMSecsSinceEpoch()) / 1000.0));
    }
    return w.bytes();
}

// The same data as MetricsText, as JSON: numeric variables become JSON numbers and the others stay
// strings. Status and variables appear only while the link is up. Event counts are stored as
// doubles, the number type JSON values carry.
QJsonObject StatusJson(const UpsFacts& facts, const Tally& tally, const QString& ups)
{
    QJsonObject o;
    o[QStringLiteral("ups")] = ups;
    o[QStringLiteral("link_up")] = facts.linkUp;
    if (facts.linkUp) {
        o[QStringLiteral("status")] = QJsonArray::fromStringList(facts.status);
        QJsonObject vars;
        for (const Variable& v : facts.vars)
            vars[v.name] = v.number ? QJsonValue(v.value.toDouble()) : QJsonValue(v.value);
        o[QStringLiteral("variables")] = vars;
    }
    QJsonObject events;
    for (const auto& [keyword, count] : tally.events())
        events[keyword] = static_cast<double>(count);
    o[QStringLiteral("events_total")] = events;
    o[QStringLiteral("on_battery_seconds_total")] = tally.onBatterySeconds();
    // Time in UTC with milliseconds; the key is absent before the first good poll.
    if (const std::optional<QDateTime> last = tally.lastPoll())
        o[QStringLiteral("last_poll")] = last->toUTC().toString(Qt::ISODateWithMs);
    // Present only once an event with a keyword has been counted; the Tally's empty default is
    // never shown.
    if (!tally.lastEvent().keyword.isEmpty()) {
        const EventHappened& e = tally.lastEvent();
        o[QStringLiteral("last_event")] = QJsonObject{
            {QStringLiteral("event"), e.keyword},
            {QStringLiteral("text"), e.text},
            {QStringLiteral("time"), e.at.toUTC().toString(Qt::ISODate)},
        };
    }
    return o;
}

// The request's head asks to close the connection after the answer.
bool asksToClose(const QByteArray& request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    for (const QByteArray& line : request.left(end < 0 ? request.size() : end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "connection")
            continue;
        for (const QByteArray& option : line.mid(colon + 1).split(','))
            if (option.trimmed().toLower() == "close")
                return true;
    }
    return false;
}

QString peerOf(const QTcpSocket* s)
{
    // An IPv4 address, or an IPv4-mapped IPv6 one, gives its dotted IPv4 form. One machine then
    // counts as one peer whether it came through an IPv4 or a dual-stack socket.
    QHostAddress a = s->peerAddress();
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : a.toString();
}

// Bounds what one peer can hold: connections, unanswered bytes, the time to
// a whole request, silence.
class BoundedListener final : public QTcpServer {
public:
    // With `tls` every connection is encrypted from its first byte.
    BoundedListener(int idleMs, int requestMs, std::optional<QSslConfiguration> tls)
        : idleMs_(idleMs), requestMs_(requestMs), tls_(std::move(tls))
    { }
    // Socket signals are cut from this listener first, so sockets torn down with it do not run the
    // lambdas below against a map that is being destroyed.
    ~BoundedListener() override
    {
        for (auto& [sock, c] : open_)
            sock->disconnect(this);
    }
    int openCount() const { return static_cast<int>(open_.size()); }

protected:
    void incomingConnection(qintptr fd) override
    {
        // Over the overall cap the descriptor is closed before any socket object exists, so the
        // peer gets no answer at all.
        if (open_.size() >= static_cast<std::size_t>(kMaxHttpConnections)) {
            ::close(static_cast<int>(fd));
            return;
        }
        QTcpSocket* s = nullptr;
        if (tls_) {
            auto* ssl = new QSslSocket(this);
            ssl->setSslConfiguration(*tls_);
            s = ssl;
        } else {
            s = new QTcpSocket(this);
        }
        // A descriptor the socket cannot adopt is closed here, because nothing else owns it.
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            ::close(static_cast<int>(fd));
            return;
        }
        const QString peer = peerOf(s);
        // Counts this peer's open connections by the normalized address from peerOf.
        const auto fromPeer =
            std::count_if(open_.begin(), open_.end(), [&](const auto& c) { return c.second.peer == peer; });
        if (fromPeer >= kMaxHttpPerAddress) {
            // Only the first refusal of an episode is reported; later ones are refused without a
            // message until the peer has been quiet for kCrowdingQuietMs.
            if (crowding_.refused(peer))
                trouble::Say(QStringLiteral("metrics: %1 holds %2 connections at once; more are refused")
                                 .arg(peer)
                                 .arg(kMaxHttpPerAddress));
            s->abort();
            delete s;
            return;
        }
        // Every read and write restarts this timer, so only a silence of idleMs aborts the
        // connection.
        auto* idle = new QTimer(s);
        idle->setSingleShot(true);
        idle->setInterval(idleMs_);
        connect(idle, &QTimer::timeout, s, &QTcpSocket::abort);
        idle->start();
        // A byte now and then is no request: the whole of one is due in time.
        auto* request = new QTimer(s);
        request->setSingleShot(true);
        request->setInterval(requestMs_);
        connect(request, &QTimer::timeout, s, &QTcpSocket::abort);
        // Started at connect, so a client that connects and sends nothing is aborted after
        // requestMs. After each answer the timer is stopped, and it is started again by the first
        // fresh bytes.
        request->start();
        open_[s] = {};
        open_[s].peer = peer;
        // Connected before the HTTP server's own slot, so it sees each chunk
        // before the server takes what it can; what the server left in the
        // buffer is measured once it has.
        connect(s, &QTcpSocket::readyRead, this, [this, s, idle, request] {
            idle->start();
            const auto it = open_.find(s);
            if (it == open_.end())
                return;
            Conn& c = it->second;
            const qint64 fresh = s->bytesAvailable() - c.leftover;
            if (c.unanswered == 0 && fresh > 0 && !request->isActive())
                request->start();
            c.unanswered += fresh;
            if (fresh > 0 && c.head.size() < kMaxRequestBytes) {
                c.head += s->peek(s->bytesAvailable()).right(fresh);
                c.closeAfter = c.closeAfter || asksToClose(c.head);
            }
            // Queued, so it runs after the HTTP server's slot has taken what it can. The
            // connection is aborted when more than kMaxRequestBytes arrived without an answer, or
            // when the server keeps kMaxRequestBytes or more unread.
            QMetaObject::invokeMethod(
                this,
                [this, s = QPointer<QTcpSocket>(s)] {
                    const auto at = open_.find(s.data());
                    if (at == open_.end())
                        return;
                    at->second.leftover = s->bytesAvailable();
                    // What the server cannot take yet is part of a request
                    // still to be answered.
                    if (at->second.unanswered > kMaxRequestBytes || at->second.leftover >= kMaxRequestBytes)
                        s->abort();
                },
                Qt::QueuedConnection);
        });
        // Bytes going out mean an answer was given: the per-request accounting starts over. A
        // client that asked to close is disconnected once nothing is left to write.
        connect(s, &QTcpSocket::bytesWritten, this, [this, s, idle, request] {
            idle->start();
            request->stop();
            const auto it = open_.find(s);
            if (it == open_.end())
                return;
            it->second.unanswered = 0;
            it->second.head.clear();
            if (it->second.closeAfter && s->bytesToWrite() == 0)
                s->disconnectFromHost();
        });
        // Removing the entry frees the peer's place and a place under the overall cap.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            open_.erase(s);
            s->deleteLater();
        });
        // The handshake starts before the socket is handed to the HTTP server, so the first bytes
        // the server reads are already decrypted.
        if (auto* ssl = qobject_cast<QSslSocket*>(s))
            ssl->startServerEncryption();
        // Queued for the QHttpServer bound to this listener.
        addPendingConnection(s);
    }

private:
    struct Conn {
        QString peer;
        qint64 unanswered = 0;    // bytes received since the last answer
        qint64 leftover = 0;      // left in the buffer by the server
        QByteArray head;          // the request being received, for its Connection header
        bool closeAfter = false;  // the client asked to close after the answer
    };
    int idleMs_;
    int requestMs_;
    std::optional<QSslConfiguration> tls_;
    Crowding crowding_;
    // Keyed by socket and erased on disconnect, so its size is the count checked against
    // kMaxHttpConnections.
    std::map<QTcpSocket*, Conn> open_;
};

// The Tally is held by reference; in Fleet it is declared before the server, so it outlives it.
struct MetricsServer::Impl {
    Impl(MetricsSettings s, const Tally& t) : settings(std::move(s)), tally(t) { }
    MetricsSettings settings;
    const Tally& tally;
    QHttpServer http;
    QList<BoundedListener*> listeners;
    std::unique_ptr<WebPage> page;
};

MetricsServer::MetricsServer(MetricsSettings s, const Tally& tally) : d_(std::make_unique<Impl>(std::move(s), tally))
{
    Impl& d = *d_;
    // The routes capture the Impl by reference; it lives on the heap behind d_, so it stays put as
    // long as the server does.
    d.http.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [&d](const QHttpServerRequest&) {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   MetricsText(CurrentFacts(), d.tally, d.settings.ups));
    });
    d.http.route(QStringLiteral("/status"), QHttpServerRequest::Method::Get, [&d](const QHttpServerRequest&) {
        return QHttpServerResponse(StatusJson(CurrentFacts(), d.tally, d.settings.ups));
    });
    // The page is built before the listeners, because non-loopback listeners take their TLS
    // configuration from it. Loopback endpoints stay plain.
    d.page = std::make_unique<WebPage>(d.http, d.settings.listen, ReadPageAccess());
    QStringList why;
    for (const Endpoint& e : d.settings.listen) {
        auto* l = new BoundedListener(d.settings.idleMs, d.settings.requestMs,
                                      e.address.isLoopback() ? std::nullopt : d.page->tls());
        // A failed endpoint is noted and skipped, and the others still listen.
        if (!l->listen(e.address, e.port)) {
            why.append(QStringLiteral("%1 port %2 (%3)").arg(e.address.toString()).arg(e.port).arg(l->errorString()));
            delete l;
            continue;
        }
        d.http.bind(l);  // the server owns it now
        d.listeners.append(l);
    }
    trouble::Clear(QLatin1String(kListenTrouble), {});
    if (!why.isEmpty())
        trouble::Raise(QLatin1String(kListenTrouble),
                       QStringLiteral("metrics: cannot listen on ") + why.join(QStringLiteral(", ")));
}

// Clears the listen failure, so a server turned off does not leave it raised.
MetricsServer::~MetricsServer() { trouble::Clear(QLatin1String(kListenTrouble), {}); }

// serverPort reports the port actually bound, so an endpoint configured with port 0 shows the port
// it was given.
QList<quint16> MetricsServer::ports() const
{
    QList<quint16> p;
    for (const BoundedListener* l : d_->listeners)
        p.append(l->serverPort());
    return p;
}

WebPage& MetricsServer::page() { return *d_->page; }

// Sums the open sockets over all listeners.
int MetricsServer::connectionCount() const
{
    int n = 0;
    for (const BoundedListener* l : d_->listeners)
        n += l->openCount();
    return n;
}

}  // namespace ups::net
