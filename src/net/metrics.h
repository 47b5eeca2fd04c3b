// The metrics endpoint: GET /metrics in the Prometheus text format, with
// the series names of the NUT exporter so that existing dashboards work, and
// GET /status as JSON for scripts. Off unless [Metrics] Enabled=1; this
// machine only unless Listen says otherwise. Runs on the UI thread and
// answers from the status record.
#pragma once

#include "net/facts.h"
#include "net/server.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>

namespace ups::net {

class WebPage;

constexpr quint16 kMetricsPort = 9199;
// A scraper or two per machine; a few more for people with curl.
constexpr int kMaxHttpConnections = 16;
// So that one machine cannot take every place.
constexpr int kMaxHttpPerAddress = 4;
// A scrape request is a few hundred bytes; anything past this unanswered is
// not a scraper.
constexpr qint64 kMaxRequestBytes = 8192;
// Longer than any scrape interval worth keeping a connection for.
constexpr int kHttpIdleMs = 60000;
// A request, once begun (or once connected), is complete within this.
constexpr int kHttpRequestMs = 10000;

struct MetricsSettings {
    QList<Endpoint> listen;
    QString ups = QStringLiteral("ups");
    int idleMs = kHttpIdleMs;
    int requestMs = kHttpRequestMs;
};

// The [Metrics] section; nullopt when the endpoint is off. What cannot be
// used is said on standard error, with what is used instead.
std::optional<MetricsSettings> ReadMetricsSettings();

QByteArray MetricsText(const UpsFacts& facts, const Tally& tally, const QString& ups);
QJsonObject StatusJson(const UpsFacts& facts, const Tally& tally, const QString& ups);

class MetricsServer final : public QObject {
public:
    MetricsServer(MetricsSettings s, const Tally& tally);
    ~MetricsServer() override;
    // The ports actually listened on (a port 0 in the settings gets one).
    QList<quint16> ports() const;
    int connectionCount() const;
    // The page for browsers at / and its live stream at /events.
    WebPage& page();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ups::net
