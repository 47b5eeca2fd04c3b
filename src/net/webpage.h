// The monitor's page for a browser, served beside /metrics: the panel's
// state line, readings, identity and events, today's readings as a chart
// and the outage history, kept live by server-sent events at /events. The
// rendering needs no window and no socket; WebPage puts it on the server.
#pragma once

#include "net/server.h"
#include "protect/events.h"
#include "records/chartdata.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QTcpSocket;

namespace ups::net {

// A text for HTML: element content and quoted attribute values alike.
QString HtmlEscape(const QString& text);

// The page's language: "lang=en|zh" in the query wins, then the first of
// English or Chinese the browser accepts, then the configured language.
bool PageChinese(const QString& queryLang, const QByteArray& acceptLanguage, bool configuredChinese);

struct PageEvent {
    QString time;  // date and time as the event list shows them
    QString text;
};

// Input and output voltage, load, battery charge, frequency, temperature.
constexpr int kPageReadings = 6;

// What the page shows, every text ready to be escaped and written.
struct PageView {
    bool chinese = false;
    QString state;
    bool linkUp = false;
    std::array<QString, kPageReadings> readings;
    QString batteryVolts;  // "27.2 V (2.27 V a cell)"; empty when not reported
    QString runtime;       // the Data view's runtime line
    std::optional<int> countdown;
    QString model, mfr, revision;
    QList<PageEvent> events;  // newest first
    QString lastOutage;       // the tray's "Last outage: ..." line, or "No utility failure ..."
    struct OutageRow {
        QString month, failures, onBattery, longest;
    };
    QList<OutageRow> outageRows;  // newest month first, then the totals
    QString chartStamp;           // changes when the chart may have changed
};

// The UPS as the record and the counters hold it now, in the given
// language. `withHistory` also reads the month files (events, outages).
PageView CurrentPageView(bool chinese, bool withHistory);

// The whole page, and what /events sends of it.
QByteArray PageHtml(const PageView& v);
QByteArray PageStateJson(const PageView& v);
QByteArray PageEventJson(const PageEvent& e);
// The page's script and style, inline in it: the page and its stream take
// two connections, whatever the per-address bound.
QByteArray PageScript();
QByteArray PageStyle();
// The header every answer of the page carries.
QByteArray PagePolicy();

// The readings of one day as SVG: input and output voltage on the left
// scale, load on the right, utility failures shaded.
QByteArray DayChartSvg(const ChartData& data, const QDate& day, const std::vector<Outage>& outages, bool chinese);
QByteArray TodayChartSvg(bool chinese);

// [Metrics] User= and Certificate=/Key=, with the password in web.secret
// (or the desktop's store): what a browser on another machine needs.
struct PageAccess {
    QString user;
    QString certificate, key;
};
PageAccess ReadPageAccess();

// The page on the metrics server: adds its routes, streams to the
// browsers that listen, and is told of each poll and event.
class WebPage final : public QObject {
public:
    WebPage(QHttpServer& http, const QList<Endpoint>& listen, PageAccess access);
    ~WebPage() override;
    // The TLS a listener off loopback is to use; nullopt when there is none
    // (then the page is not served there).
    const std::optional<QSslConfiguration>& tls() const;
    // After each poll cycle: sends what changed to each open stream.
    void sampleCommitted();
    void eventHappened(const EventHappened& e);
    int streamCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ups::net
