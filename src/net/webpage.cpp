/*
 * Serves the monitor's status page over HTTP: a full HTML page, a JSON state pushed over a
 * server-sent event stream, and an SVG chart of today's readings. CurrentPageView gathers the
 * readings, the state and, when asked, the history; PageHtml, PageStateJson and DayChartSvg render
 * that view, and the inline script fills in the page by element id from the stream. WebPage
 * registers the routes, allows loopback clients freely and other clients only with the configured
 * user, a TLS setup and a password loaded asynchronously. It caches history and the chart per
 * language and keeps the open streams, pushing state on each committed sample and a log line on
 * each event.
 */
#include "net/webpage.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/battery.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/settings.h"
#include "link/status.h"
#include "link/upsstate.h"
#include "mail/secret.h"
#include "net/netstate.h"
#include "net/servertls.h"
#include "net/variables.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "protect/closedfiles.h"
#include "protect/countdown.h"
#include "protect/news.h"
#include "protect/runtime.h"
#include "records/outages.h"
#include "records/records.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace ups::net {
namespace {

// The inline script also trims the event list to 10 items; the two numbers must agree, or live
// updates would change the list's length.
constexpr int kEventsShown = 10;
constexpr int64_t kDaySeconds = 86400;
// The chart changes with each readings row (one a record interval) and
// when a failure begins or ends; browsers fetch it no oftener than this.
constexpr qint64 kChartStampMs = 60000;
// The newest months are shown first, at most this many, followed by the since-first-log row.
constexpr int kOutageMonthsShown = 12;
// Without scripts the page reloads itself this often.
constexpr int kRefreshSeconds = 10;
// A stream with nothing to say gets a comment before the server's idle
// limit would close it.
constexpr qint64 kKeepAliveMs = 45000;
// What a browser waits before it reconnects a broken stream.
constexpr int kRetryMs = 2000;
// Raised when the page cannot be served off loopback; cleared on construction and on destruction.
constexpr char kAccessTrouble[] = "webpage-access";
const mail::SecretSlot kWebSecret{QStringLiteral("web password"), QStringLiteral("\\web.secret")};

QString web(const char* control, bool chinese)
{
    // Captions come from per-window tables: the page's own here, and the panel's and the event
    // record's in the two helpers below.
    return CaptionFor(CaptionWindow::WebPage, QLatin1String(control), chinese);
}
QString panel(const QString& control, bool chinese) { return CaptionFor(CaptionWindow::Panel, control, chinese); }
QString summary(const char* control, bool chinese)
{
    return CaptionFor(CaptionWindow::EventRecord, QLatin1String(control), chinese);
}

// As the panel writes a reading: up to seven significant digits, no
// trailing zeros; a browser reads the decimal point in either language.
QString valueText(double v)
{
    // A negative zero also compares equal here, so it shows as "0".
    if (v == 0)
        return QStringLiteral("0");
    // Going through float first gives the digits a float reading shows: 230.1 stored as a double
    // prints as "230.1", in the C locale whatever the page's language.
    return QLocale::c().toString(static_cast<double>(static_cast<float>(v)), 'g', 7);
}

QString runtimeText(std::optional<double> seconds, bool chinese)
{
    const auto tip = [chinese](const char* c) { return CaptionFor(CaptionWindow::TrayTip, QLatin1String(c), chinese); };
    if (!seconds)
        return tip("RuntimeUnknown");
    // A negative estimate is clamped to 0 seconds before it is rounded.
    const qint64 s = std::llround(std::max(0.0, *seconds));
    if (s < 60)
        return tip("Seconds").arg(s);
    // Rounded to the nearest minute: 89 s gives (89+30)/60 = 1, and 90 s gives 2.
    return tip("Minutes").arg((s + 30) / 60);
}

QString stateText(bool chinese)
{
    // Checked in priority order: no communication, then UPS fault, output off, self-test, utility
    // failure, and only then normal.
    const UpsFlagsRec& f = ServedUps().flags;
    if (f.CommOk != kTrue)
        return EventTextIn(event::CommFailure, chinese);
    if (f.UpsFault == kTrue)
        return EventTextIn(event::UpsFailure, chinese);
    if (f.OutputOn != kTrue)
        return EventTextIn(event::OutputOff, chinese);
    if (f.SelfTest == kTrue)
        return EventTextIn(event::Calibrating, chinese);
    if (UtilityFailed(f))
        return EventTextIn(event::UtilityFailure, chinese);
    return EventTextIn(event::UtilityNormal, chinese);
}

// Seconds the running countdown has left, as the one-second timer counts.
std::optional<int> countdownLeft()
{
    // No countdown runs off battery, and then the page shows its NoCountdown caption.
    if (!OnBattery())
        return std::nullopt;
    const ups::Settings& set = CurrentSettings();
    const CountdownCountersRec& c = CountdownCounters();
    const bool low = BatteryLow();
    // The low-battery delay and its counter replace the AC-fail pair once the battery is low. With
    // an AC-fail delay of 300 s and 120 s counted, 180 is shown; an overrun shows 0.
    const qint64 delay = low ? set.LowBattDelay.count() : set.AcFailDelay.count();
    const qint64 counted = low ? c.LowBattSeconds : c.AcFailSeconds;
    return static_cast<int>(std::max<qint64>(0, delay - counted));
}

QString batteryVolts(const UpsStatusRec& s, bool chinese)
{
    // No reading gives an empty text; the page then shows an em dash, as the script does.
    if (s.BattVolt <= 0)
        return {};
    QString text = valueText(s.BattVolt) + QStringLiteral(" V");
    const QString& key = CurrentLink().ModelKey;
    // Only where the charge is worked out from the voltage does a cell's
    // share say something.
    if (ChargeFromVoltage(key)) {
        const double volts = s.BattVolt;
        // Below kMaxCellVolts the reading is taken as one cell, and no per-cell share is shown.
        const int cells = volts < kMaxCellVolts ? 1 : StringCells(volts, key);
        if (cells > 1)
            text += QStringLiteral(" (") + web("PerCell", chinese).arg(QString::number(volts / cells, 'f', 2)) + u')';
    }
    return text;
}

QString eventTime(const QDate& d, const QTime& t)
{
    // The same text format is used in the HTML list and in the stream's log messages.
    return d.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + t.toString(QStringLiteral("HH:mm:ss"));
}

void addHistory(PageView& v)
{
    const bool zh = v.chinese;
    std::vector<EventRow> rows;
    ReadEventRows(rows);
    // The rows are read oldest first, so walking them backwards gives the newest events first, up
    // to kEventsShown.
    for (auto it = rows.rbegin(); it != rows.rend() && v.events.size() < kEventsShown; ++it)
        v.events.append({eventTime(it->date, it->time), it->text});

    const QDateTime now = clock::now();
    // The same moment is passed twice; its meaning in ReadOutageHistory is not shown here.
    const OutageHistory h = ReadOutageHistory(ClassifyOutageHistoryEvent, now, now);
    const OutageWords words = OutageWordsFrom([zh](const char* c) { return summary(c, zh); });
    v.lastOutage = h.last ? OutageLine(*h.last, words, summary("LastOutage", zh)) : summary("NoOutage", zh);
    const auto row = [&](const QString& label, const OutageTotals& t) {
        v.outageRows.append(
            {label, QString::number(t.failures), DurationWords(t.seconds, words), DurationWords(t.longest, words)});
    };
    // Months are walked from the newest back, at most kOutageMonthsShown rows.
    int shown = 0;
    for (auto it = h.months.rbegin(); it != h.months.rend() && shown < kOutageMonthsShown; ++it, ++shown)
        row(it->month.toString(QStringLiteral("yyyy-MM")), it->totals);
    // The total since the first log is added only when the history knows when logging began.
    if (h.firstLog.isValid())
        row(summary("SinceFirst", zh).arg(h.firstLog.toString(QStringLiteral("yyyy-MM-dd"))), h.all);
}

QJsonObject stateObject(const PageView& v)
{
    // The script reads r[0] to r[5]; the readings list must keep six entries in the panel's order.
    QJsonArray r;
    for (const QString& s : v.readings)
        r.append(s);
    // The keys are the names the inline script reads; renaming one here without changing the
    // script leaves that field unchanged on the page.
    QJsonObject o{
        {QStringLiteral("state"), v.state},
        {QStringLiteral("link"), v.linkUp},
        {QStringLiteral("linkText"), web(v.linkUp ? "LinkUp" : "LinkLost", v.chinese)},
        {QStringLiteral("r"), r},
        {QStringLiteral("bv"), v.batteryVolts},
        {QStringLiteral("rt"), v.runtime},
        {QStringLiteral("cd"), v.countdown ? QString::number(*v.countdown) : web("NoCountdown", v.chinese)},
        {QStringLiteral("model"), v.model},
        {QStringLiteral("mfr"), v.mfr},
        {QStringLiteral("rev"), v.revision},
        {QStringLiteral("chart"), v.chartStamp},
    };
    return o;
}

class Html {
public:
    // Appended as it is; used only for the page's own markup and numbers.
    Html& raw(QStringView s)
    {
        out_ += s;
        return *this;
    }
    Html& text(const QString& s)
    {
        out_ += HtmlEscape(s);
        return *this;
    }
    // <tag id="id">text</tag>
    Html& el(const char* tag, const char* id, const QString& s, const char* cls = nullptr)
    {
        // The tag, id and class go in unescaped, so they must be fixed literals; only the text s
        // is escaped.
        out_ += u'<' + QLatin1String(tag);
        if (id)
            out_ += QStringLiteral(" id=\"") + QLatin1String(id) + u'"';
        if (cls)
            out_ += QStringLiteral(" class=\"") + QLatin1String(cls) + u'"';
        out_ += u'>' + HtmlEscape(s) + QStringLiteral("</") + QLatin1String(tag) + u'>';
        return *this;
    }
    // The page is built as a QString and sent as UTF-8, matching its meta charset.
    QByteArray bytes() const { return out_.toUtf8(); }

private:
    QString out_;
};

// An SVG path that leaves out the points inside a level run: a steady
// reading costs two points, not one a column.
struct PathText {
    QString d;
    // Starts at -1, which no plotted y can equal, since every y is clamped inside the plot; so the
    // first line() after a move() is never taken for a level run.
    double lastY = -1;
    int lastX = -1;
    // After move(1,100), line(3,100) and line(5,100) only update held; line(7,120) then flushes
    // held and gives "M1 100.0L5 100.0L7 120.0".
    std::optional<std::pair<int, double>> held;  // the run's newest point
    void move(int x, double y)
    {
        // A pending run is closed before a new subpath starts.
        flush();
        add(u'M', x, y);
    }
    void line(int x, double y)
    {
        // A point that repeats both x and y is dropped; a new x at the same y only moves the held
        // end of the run.
        if (y == lastY) {
            if (x != lastX)
                held = {x, y};
            return;
        }
        flush();
        add(u'L', x, y);
    }
    void flush()
    {
        if (held)
            add(u'L', held->first, held->second);
        held.reset();
    }
    void add(char16_t op, int x, double y)
    {
        // y keeps one decimal, matching the tenth-of-a-unit rounding of the chart's y values.
        d += QChar(op) + QString::number(x) + u' ' + QString::number(y, 'f', 1);
        lastX = x;
        lastY = y;
    }
};

// Chart geometry, in the SVG's own units.
constexpr int kChartW = 720, kChartH = 260, kPlotL = 44, kPlotR = 676, kPlotT = 14, kPlotB = 226;
// Below the plot: the hours' labels, then the legend's row of swatches.
constexpr int kLabelDrop = 14, kLegendTop = kChartH - 14, kLegendBase = kChartH - 5, kLegendStep = 150;

}  // namespace

QString HtmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    // Each character is handled on its own: the five markup characters become entities, so the
    // result is also usable inside quoted attributes.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&#39;"); break;
        default:
            // Control characters have no place in a page; a UPS may send them.
            if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
                out += QChar(QChar::ReplacementCharacter);
            else
                out += c;
        }
    }
    return out;
}

bool PageChinese(const QString& queryLang, const QByteArray& acceptLanguage, bool configuredChinese)
{
    // An explicit ?lang=zh or ?lang=en wins over the browser; any other value falls through to the
    // header.
    if (queryLang == QLatin1String("zh"))
        return true;
    if (queryLang == QLatin1String("en"))
        return false;
    // The tags in the browser's order of preference (q values ranked).
    struct Tag {
        QByteArray name;
        double q;
        int at;
    };
    std::vector<Tag> tags;
    int at = 0;
    for (const QByteArray& part : acceptLanguage.split(',')) {
        const QList<QByteArray> bits = part.trimmed().split(';');
        double q = 1;
        for (int i = 1; i < bits.size(); ++i) {
            const QByteArray b = bits[i].trimmed();
            if (b.startsWith("q="))
                q = b.mid(2).toDouble();
        }
        tags.push_back({bits.value(0).trimmed().toLower(), q, at++});
    }
    // The sort is stable, so tags with equal q keep the header's order. For "en-US;q=0.5,
    // zh-CN;q=0.8", zh-CN comes first and the page is Chinese.
    std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.q > b.q; });
    for (const Tag& t : tags) {
        if (t.q <= 0)
            continue;
        // Only zh and en decide; other languages are passed over, and an empty or unhelpful header
        // falls back to the configured language.
        if (t.name == "zh" || t.name.startsWith("zh-"))
            return true;
        if (t.name == "en" || t.name.startsWith("en-"))
            return false;
    }
    return configuredChinese;
}

PageView CurrentPageView(bool chinese, bool withHistory)
{
    PageView v;
    v.chinese = chinese;
    const UpsStatusRec& s = ServedUps().status;
    v.linkUp = !DataStale();
    v.state = stateText(chinese);
    // A running countdown takes the place of the state text.
    v.countdown = countdownLeft();
    if (v.countdown)
        v.state = EventTextIn(event::ShutdownAfter, chinese) + QString::number(*v.countdown) +
                  EventTextIn(event::SecondsLeft, chinese);
    // Where the charge is worked out from the voltage, it is rounded and capped at 100; otherwise
    // the UPS's own charge is shown as reported.
    const QString battery =
        ChargeFromVoltage(CurrentLink().ModelKey)
            ? QString::number(static_cast<qint64>(std::min(100.0, RoundHalfEven(BatteryChargeShown(s)))))
            : valueText(s.BattCharge);
    // The order must match the panel captions PicName(0) to PicName(5). The chart's legend uses
    // PicName 0 to 2 for input voltage, output voltage and load.
    v.readings = {valueText(s.InVolt),    valueText(s.OutVolt),    valueText(s.LoadPct), battery,
                  valueText(s.Frequency), valueText(s.Temperature)};
    v.batteryVolts = batteryVolts(s, chinese);
    v.runtime = panel(QStringLiteral("DataRuntime"), chinese).arg(runtimeText(Runtime().secondsLeft(), chinese));
    v.model = s.ModelName.trimmed();
    v.mfr = s.Manufacturer.trimmed();
    v.revision = s.Revision.trimmed();
    // A row period of at least a minute: with a 300 s record interval it is 300000 ms, so the
    // stamp changes every five minutes.
    const qint64 rowMs = std::max<qint64>(kChartStampMs, CurrentSettings().RecordInterval.count() * 1000);
    // The trailing b or u also changes the stamp when a utility failure begins or ends, so the
    // chart is fetched again at once.
    v.chartStamp = QString::number(clock::epochMs() / rowMs) + (UtilityFailed(ServedUps().flags) ? u'b' : u'u');
    if (withHistory)
        addHistory(v);
    return v;
}

QByteArray PageHtml(const PageView& v)
{
    const bool zh = v.chinese;
    // This caption becomes the html lang attribute. The script sends it back as ?lang=, which
    // PageChinese honours only when it is exactly zh or en.
    const QString lang = web("Language", zh);
    Html h;
    h.raw(u"<!DOCTYPE html>\n<html lang=\"").text(lang).raw(u"\"><head><meta charset=\"utf-8\">");
    h.raw(u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    // Without scripts the stream cannot run: the page reloads itself instead.
    h.raw(u"<noscript><meta http-equiv=\"refresh\" content=\"")
        .raw(QString::number(kRefreshSeconds))
        .raw(u"\"></noscript>");
    h.el("title", nullptr, WindowTitle(CaptionWindow::Panel));
    h.raw(u"<style>").raw(QString::fromUtf8(PageStyle())).raw(u"</style></head><body>");
    h.raw(u"<header><h1>").text(WindowTitle(CaptionWindow::Panel)).raw(u"</h1>");
    h.raw(u"<a class=\"lang\" href=\"?lang=").text(zh ? QStringLiteral("en") : QStringLiteral("zh")).raw(u"\">");
    h.text(web("OtherLanguage", zh)).raw(u"</a>");
    // The script's two words come from the table like every other text.
    h.raw(u"<span id=\"live\" class=\"live\" data-on=\"")
        .text(web("Live", zh))
        .raw(u"\" data-off=\"")
        .text(web("Stale", zh))
        .raw(u"\">")
        .text(web("Stale", zh))
        .raw(u"</span>");
    h.raw(u"</header><main>");

    // The "lost" class is the one the script sets and clears on statebox from the link field.
    h.raw(u"<section class=\"state").raw(v.linkUp ? u"" : u" lost").raw(u"\" id=\"statebox\">");
    h.el("span", nullptr, panel(QStringLiteral("Label1"), zh), "caption");
    h.el("strong", "state", v.state);
    h.raw(u"</section>");

    h.raw(u"<section class=\"readings\">");
    for (int i = 0; i < kPageReadings; ++i) {
        const QByteArray id = "r" + QByteArray::number(i);
        h.raw(u"<div class=\"reading\">");
        h.el("span", nullptr, panel(QStringLiteral("PicName(%1)").arg(i), zh), "caption");
        // The ids r0 to r5 are the ones the script updates by index.
        h.el("span", id.constData(), v.readings[static_cast<std::size_t>(i)], "value");
        h.raw(u"</div>");
    }
    h.raw(u"</section>");

    h.raw(u"<section class=\"facts\"><dl>");
    const auto fact = [&](const QString& caption, const char* id, const QString& value) {
        h.el("dt", nullptr, caption).el("dd", id, value);
    };
    // The em dash matches the script's fallback when bv is empty.
    fact(web("BatteryVolts", zh), "bv", v.batteryVolts.isEmpty() ? QStringLiteral("—") : v.batteryVolts);
    // The runtime text carries its own caption from DataRuntime, so its dt is left empty.
    h.raw(u"<dt></dt>").el("dd", "rt", v.runtime);
    fact(web("Countdown", zh), "cd", v.countdown ? QString::number(*v.countdown) : web("NoCountdown", zh));
    fact(web("Link", zh), "link", web(v.linkUp ? "LinkUp" : "LinkLost", zh));
    h.raw(u"</dl></section>");

    h.raw(u"<section class=\"ident\">");
    h.el("h2", nullptr, panel(QStringLiteral("Infors(4)"), zh));
    h.raw(u"<dl>");
    fact(panel(QStringLiteral("Infors(0)"), zh), "model", v.model);
    fact(panel(QStringLiteral("Infors(1)"), zh), "mfr", v.mfr);
    fact(panel(QStringLiteral("Infors(3)"), zh), "rev", v.revision);
    h.raw(u"</dl></section>");

    h.raw(u"<section class=\"events\">");
    h.el("h2", nullptr, web("Events", zh));
    h.raw(u"<ol id=\"events\">");
    // The "none" item is removed by the script when the first log message arrives.
    if (v.events.isEmpty())
        h.el("li", nullptr, summary("NoRecent", zh), "none");
    for (const PageEvent& e : v.events)
        h.raw(u"<li><time>").text(e.time).raw(u"</time> ").text(e.text).raw(u"</li>");
    h.raw(u"</ol></section>");

    h.raw(u"<section class=\"chart\">");
    h.el("h2", nullptr, web("Today", zh));
    // The script later changes this src to add &v=stamp, which makes the browser fetch the new
    // chart.
    h.raw(u"<img id=\"chart\" src=\"chart.svg?lang=")
        .text(lang)
        .raw(u"\" alt=\"")
        .text(web("Today", zh))
        .raw(u"\" width=\"720\" height=\"260\">");
    h.raw(u"</section>");

    h.raw(u"<section class=\"outages\">");
    h.el("h2", nullptr, web("Outages", zh));
    h.el("p", "lastoutage", v.lastOutage);
    h.raw(u"<table><thead><tr>");
    for (const char* c : {"Month", "Failures", "OnBattery", "Longest"})
        h.el("th", nullptr, summary(c, zh));
    h.raw(u"</tr></thead><tbody>");
    for (const PageView::OutageRow& r : v.outageRows)
        h.raw(u"<tr>")
            .el("td", nullptr, r.month)
            .el("td", nullptr, r.failures)
            .el("td", nullptr, r.onBattery)
            .el("td", nullptr, r.longest)
            .raw(u"</tr>");
    h.raw(u"</tbody></table></section>");
    // The script and style are inline. PagePolicy allows them only by the digests of these same
    // texts, so any other inline script is refused.
    h.raw(u"</main><script>").raw(QString::fromUtf8(PageScript())).raw(u"</script></body></html>\n");
    return h.bytes();
}

QByteArray PageStateJson(const PageView& v) { return QJsonDocument(stateObject(v)).toJson(QJsonDocument::Compact); }

QByteArray PageEventJson(const PageEvent& e)
{
    // The keys t and x are the ones the script's log handler reads.
    return QJsonDocument(QJsonObject{{QStringLiteral("t"), e.time}, {QStringLiteral("x"), e.text}})
        .toJson(QJsonDocument::Compact);
}

QByteArray PagePolicy()
{
    // The page's own script and style by their digests, so that nothing
    // else inline (nor anything from elsewhere) may run or apply.
    static const QByteArray policy = [] {
        const auto digest = [](const QByteArray& text) {
            return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
        };
        return "default-src 'none'; script-src " + digest(PageScript()) + "; style-src " + digest(PageStyle()) +
               "; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    }();
    return policy;
}

QByteArray PageScript()
{
    // Every text goes in as textContent: nothing from the stream is markup.
    return QByteArrayLiteral(R"JS('use strict';
(function () {
  var lang = document.documentElement.lang;
  var chartStamp = null;
  function byId(id) { return document.getElementById(id); }
  function set(id, text) { var e = byId(id); if (e && e.textContent !== text) e.textContent = text; }
  var live = byId('live');
  var es = new EventSource('events?lang=' + encodeURIComponent(lang));
  es.onopen = function () { live.textContent = live.dataset.on; live.className = 'live on'; };
  es.onerror = function () { live.textContent = live.dataset.off; live.className = 'live'; };
  es.addEventListener('state', function (m) {
    var s = JSON.parse(m.data);
    set('state', s.state);
    byId('statebox').className = s.link ? 'state' : 'state lost';
    for (var i = 0; i < 6; i++) set('r' + i, s.r[i]);
    set('bv', s.bv || '\u2014');
    set('rt', s.rt);
    set('cd', s.cd);
    set('link', s.linkText);
    set('model', s.model);
    set('mfr', s.mfr);
    set('rev', s.rev);
    if (chartStamp !== null && chartStamp !== s.chart)
      byId('chart').src = 'chart.svg?lang=' + encodeURIComponent(lang) + '&v=' + encodeURIComponent(s.chart);
    chartStamp = s.chart;
  });
  es.addEventListener('log', function (m) {
    var e = JSON.parse(m.data);
    var list = byId('events');
    var none = list.querySelector('.none');
    if (none) list.removeChild(none);
    var li = document.createElement('li');
    var t = document.createElement('time');
    t.textContent = e.t;
    li.appendChild(t);
    li.appendChild(document.createTextNode(' ' + e.x));
    list.insertBefore(li, list.firstChild);
    while (list.children.length > 10) list.removeChild(list.lastChild);
  });
})();
)JS");
}

QByteArray PageStyle()
{
    return QByteArrayLiteral(R"CSS(body{margin:0;font-family:sans-serif;background:#20304a;color:#f2f4f8}
header{display:flex;align-items:center;gap:1em;padding:.6em 1em;background:#142038}
h1{font-size:1.2em;margin:0;flex:1}h2{font-size:1em;margin:.2em 0 .5em;color:#ffe680}
a{color:#9fd0ff}.live{font-size:.85em;color:#ffb0a0}.live.on{color:#a0f0a0}
main{display:grid;grid-template-columns:1fr 1fr;gap:12px;padding:12px;max-width:1100px;margin:auto}
section{background:#2c4266;border-radius:6px;padding:10px 14px}
.state,.readings,.chart,.outages{grid-column:1/-1}
.state{font-size:1.3em}.state .caption{margin-right:.5em}.state.lost{background:#7a2a2a}
.readings{display:grid;grid-template-columns:repeat(6,1fr);gap:8px}
.reading{background:#1b2b47;border-radius:4px;padding:6px;text-align:center}
.reading .caption{display:block;font-size:.85em;color:#c8d4e8}.reading .value{display:block;font-size:1.8em;font-weight:bold;color:#ffe680}
dl{display:grid;grid-template-columns:auto 1fr;gap:4px 10px;margin:0}dt{color:#c8d4e8}dd{margin:0;font-weight:bold}
ol{margin:0;padding-left:1.2em}li{margin:2px 0}time{color:#c8d4e8;margin-right:.5em}
.chart img{width:100%;height:auto;background:#fff;border-radius:4px}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:3px 6px;border-bottom:1px solid #40587e}
@media (max-width:600px){main{grid-template-columns:1fr;padding:6px}.readings{grid-template-columns:repeat(2,1fr)}
.state{font-size:1.1em}.reading .value{font-size:1.5em}}
)CSS");
}

QByteArray DayChartSvg(const ChartData& data, const QDate& day, const std::vector<Outage>& outages, bool chinese)
{
    // Times are seconds on the chart's month scale; the day runs from midnight for kDaySeconds.
    const int64_t from = ChartSeconds(data.month, day, QTime(0, 0));
    const int64_t to = from + kDaySeconds;
    const double plotW = kPlotR - kPlotL, plotH = kPlotB - kPlotT;
    const auto x = [&](int64_t t) { return kPlotL + plotW * static_cast<double>(t - from) / kDaySeconds; };
    // Voltages on the left scale, percentages on the right.
    float vMax = 100;
    // data.t must be sorted ascending for lower_bound to find the day's first row.
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(data.t.begin(), data.t.end(), static_cast<int32_t>(from)) - data.t.begin());
    for (std::size_t i = first; i < data.t.size() && data.t[i] < to; ++i)
        for (const ChartSeries s : {ChartSeries::InVolt, ChartSeries::OutVolt})
            vMax = std::max(vMax, data.v[static_cast<std::size_t>(s)][i]);
    // Whole hundreds give whole quarters.
    vMax = std::ceil(vMax / 100.0F) * 100.0F;
    QString svg;
    const auto num = [](double d) { return QString::number(d, 'f', 1); };
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" width=\"%1\" height=\"%2\" "
                          "font-family=\"sans-serif\" font-size=\"11\">")
               .arg(kChartW)
               .arg(kChartH);
    svg += QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>");
    for (const Outage& o : outages) {
        // Outages are clipped to the day; a band that survives clipping is drawn at least one unit
        // wide so it stays visible.
        const int64_t a = std::max<int64_t>(o.from, from), b = std::min<int64_t>(o.to, to);
        if (b <= a)
            continue;
        svg += QStringLiteral("<rect class=\"outage\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#f4b6b6\">"
                              "<title>%5</title></rect>")
                   .arg(num(x(a)), QString::number(kPlotT), num(std::max(1.0, x(b) - x(a))), num(plotH),
                        HtmlEscape(web("ChartOutage", chinese)));
    }
    // Grid: every three hours, and quarters of each scale.
    for (int hour = 0; hour <= 24; hour += 3) {
        const double gx = kPlotL + plotW * hour / 24.0;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#ddd\"/>"
                              "<text x=\"%1\" y=\"%4\" text-anchor=\"middle\" fill=\"#333\">%5</text>")
                   .arg(num(gx))
                   .arg(kPlotT)
                   .arg(kPlotB)
                   .arg(kPlotB + kLabelDrop)
                   .arg(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
    }
    for (int q = 0; q <= 4; ++q) {
        // Five horizontal lines. Each carries the voltage scale on the left and the percent scale
        // on the right; labels sit 4 units lower to centre them on the line.
        const double gy = kPlotB - plotH * q / 4.0;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#ddd\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\" fill=\"#333\">%6 V</text>"
                              "<text x=\"%7\" y=\"%5\" fill=\"#333\">%8 %</text>")
                   .arg(kPlotL)
                   .arg(num(gy))
                   .arg(kPlotR)
                   .arg(kPlotL - 4)
                   .arg(num(gy + 4))
                   .arg(static_cast<int>(vMax * static_cast<float>(q) / 4))
                   .arg(kPlotR + 4)
                   .arg(q * 100 / 4);
    }
    struct Line {
        ChartSeries series;
        double scale;  // the value at the top
        const char* colour;
        int caption;  // the panel's caption of the reading
    };
    // The log keeps the battery's voltage, not its charge: it has no
    // place on either scale.
    const Line lines[] = {{ChartSeries::InVolt, vMax, "#1f5fbf", 0},
                          {ChartSeries::OutVolt, vMax, "#2a9d4a", 1},
                          {ChartSeries::Load, 100, "#d08000", 2}};
    // Two pixels a column keep a full day's path a few kilobytes.
    constexpr int kColumns = (kPlotR - kPlotL) / 2;
    int legendX = kPlotL;
    for (const Line& l : lines) {
        const std::vector<ChartColumn> cols =
            ReduceToColumns(data.t, data.v[static_cast<std::size_t>(l.series)], from, to, kColumns);
        PathText path;
        int32_t lastT = 0;
        bool open = false;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const ChartColumn& c = cols[i];
            // Columns with no readings are skipped, and lastT does not advance past them.
            if (!c.any)
                continue;
            const int cx = kPlotL + 2 * static_cast<int>(i) + 1;
            const auto y = [&](float value) {
                // The value is clamped to the plot and rounded to a tenth: 230 V at vMax 300 gives
                // 226 - 212 × 0.767, which is 63.5.
                return std::round(10 * (kPlotB - plotH * std::clamp(value / l.scale, 0.0, 1.0))) / 10;
            };
            // A gap in the recording is a gap in the line.
            if (open && c.firstT - lastT <= data.gapSeconds)
                path.line(cx, y(c.first));
            else
                path.move(cx, y(c.first));
            // Each column traces first, max, min, last, so the stroke covers the column's whole
            // range and joins the next column where it ended.
            path.line(cx, y(c.max));
            path.line(cx, y(c.min));
            path.line(cx, y(c.last));
            lastT = c.lastT;
            open = true;
        }
        // The held end of a level run would be lost without this last flush.
        path.flush();
        if (!path.d.isEmpty())
            svg += QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"1.5\"/>")
                       .arg(path.d, QLatin1String(l.colour));
        const QString caption = HtmlEscape(panel(QStringLiteral("PicName(%1)").arg(l.caption), chinese));
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"10\" height=\"10\" fill=\"%3\"/>"
                              "<text x=\"%4\" y=\"%5\" fill=\"#333\">%6</text>")
                   .arg(legendX)
                   .arg(kLegendTop)
                   .arg(QLatin1String(l.colour))
                   .arg(legendX + kLabelDrop)
                   .arg(kLegendBase)
                   .arg(caption);
        // Legend swatches sit 150 units apart, in the order of the lines.
        legendX += kLegendStep;
    }
    // No reading falls inside the day, so a centred note says so over the empty grid.
    if (first >= data.t.size() || data.t[first] >= to)
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#666\" font-size=\"14\">%3</text>")
                   .arg(kChartW / 2)
                   .arg(kChartH / 2)
                   .arg(HtmlEscape(web("NoReadings", chinese)));
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

QByteArray TodayChartSvg(bool chinese)
{
    const QDateTime now = clock::now();
    const QDate today = now.date();
    std::vector<DataRow> rows;
    ReadDataRows(rows);
    // All data rows are read, and MakeChartData keeps what belongs to today's chart.
    const ChartData data = MakeChartData(rows, today);
    std::vector<EventRow> events;
    ReadEventRows(events);
    const QDate month(today.year(), today.month(), 1);
    // Outages are found within the current month, up to now, so one still going is drawn to the
    // present.
    const std::vector<Outage> outages =
        FindOutages(events, month, ClassifyOutageEvent, ChartSeconds(month, today, now.time()));
    return DayChartSvg(data, today, outages, chinese);
}

PageAccess ReadPageAccess()
{
    const ini::Section sec = ini::ReadSection(PowerIniPath(), QStringLiteral("Metrics"));
    PageAccess a;
    // An empty or missing User leaves off-loopback serving refused.
    a.user = sec.value(QStringLiteral("User"), {}).trimmed();
    const auto path = [](const QString& p) {
        // An absolute path, or an empty one, is kept; a relative one is resolved against the
        // folder of the power ini file.
        if (p.isEmpty() || p.startsWith(u'/'))
            return p;
        return QFileInfo(PowerIniPath()).absolutePath() + u'/' + p;
    };
    a.certificate = path(sec.value(QStringLiteral("Certificate"), {}).trimmed());
    a.key = path(sec.value(QStringLiteral("Key"), {}).trimmed());
    return a;
}

struct WebPage::Impl {
    explicit Impl(PageAccess a) : access(std::move(a)) { }
    PageAccess access;
    // Set only by LoadPassword's callback, and only to a non-empty password; until then
    // off-loopback requests are refused.
    std::optional<QString> password;
    std::optional<QSslConfiguration> tls;
    bool offLoopback = false;  // some listener takes connections from elsewhere
    // When this is non-empty, off-loopback requests get 403; loopback is unaffected.
    QString refusal;           // why the page is not served off loopback; empty when it is
    struct Stream {
        QPointer<QTcpSocket> socket;
        bool chinese = false;
        // The last JSON sent on this stream, so an unchanged state is not sent again.
        QByteArray lastState;
        qint64 lastWriteMs = 0;
    };
    std::vector<Stream> streams;
    struct Chart {
        QString stamp;
        QByteArray svg;
    };
    // Index 0 holds English and 1 Chinese, as in history.
    std::array<Chart, 2> charts;  // English, Chinese
    struct History {
        QString key;
        QList<PageEvent> events;
        QString lastOutage;
        QList<PageView::OutageRow> outageRows;
    };
    std::array<History, 2> history;
    // Counted in eventHappened; it forms part of the "/" route's history key, so an event forces a
    // fresh read of the history.
    qint64 eventsSeen = 0;

    // Off loopback only the configured user over TLS sees the page.
    bool allowed(const QHttpServerRequest& req, QString* why) const
    {
        // Loopback is always allowed, without TLS or a password.
        if (req.remoteAddress().isLoopback())
            return true;
        if (!refusal.isEmpty()) {
            *why = refusal;
            return false;
        }
        if (!password) {
            *why = QStringLiteral("the password is not read yet");
            return false;
        }
        const QByteArray auth = req.value("Authorization");
        static const QByteArray scheme = QByteArrayLiteral("basic ");
        // The scheme is matched without regard to case. A missing or wrong header returns with why
        // left empty, which refuse answers with 401 and a login challenge.
        if (auth.left(scheme.size()).toLower() != scheme)
            return false;
        const QByteArray given = QByteArray::fromBase64(auth.mid(scheme.size()).trimmed());
        // The expected credentials are "user:password" in UTF-8, the form the decoded Basic header
        // carries.
        const QByteArray wanted = (access.user + u':' + *password).toUtf8();
        // Compared as digests, so the time taken says nothing of the password.
        return QCryptographicHash::hash(given, QCryptographicHash::Sha256) ==
               QCryptographicHash::hash(wanted, QCryptographicHash::Sha256);
    }

    void write(Stream& s, const QByteArray& bytes)
    {
        s.socket->write(bytes);
        // Noted for the keep-alive: pushState sends a comment only after kKeepAliveMs without any
        // write.
        s.lastWriteMs = clock::monotonicMs();
    }

    void dropClosed()
    {
        std::erase_if(streams, [](const Stream& s) {
            // A stream whose socket is gone or not connected is removed before anything is
            // written.
            return !s.socket || s.socket->state() != QAbstractSocket::ConnectedState;
        });
    }

    void pushState()
    {
        dropClosed();
        if (streams.empty())
            return;
        // At most one view is built per language for each push, however many streams there are.
        std::optional<QByteArray> en, zh;
        const qint64 now = clock::monotonicMs();
        for (Stream& s : streams) {
            std::optional<QByteArray>& made = s.chinese ? zh : en;
            if (!made)
                made = PageStateJson(CurrentPageView(s.chinese, false));
            if (*made != s.lastState) {
                s.lastState = *made;
                // Server-sent event framing: an event name, one data line, and a blank line to end
                // the message.
                write(s, "event: state\ndata: " + *made + "\n\n");
            } else if (now - s.lastWriteMs >= kKeepAliveMs) {
                // A line starting with ':' is a comment, which browsers ignore; it only keeps an
                // idle stream open.
                write(s, ":\n\n");
            }
        }
    }
};

WebPage::WebPage(QHttpServer& http, const QList<Endpoint>& listen, PageAccess access)
    : d_(std::make_unique<Impl>(std::move(access)))
{
    Impl& d = *d_;
    QStringList elsewhere;
    for (const Endpoint& e : listen)
        if (!e.address.isLoopback())
            elsewhere << QStringLiteral("%1 port %2").arg(e.address.toString()).arg(e.port);
    d.offLoopback = !elsewhere.isEmpty();
    // Cleared first, so an older refusal is not left standing.
    trouble::Clear(QLatin1String(kAccessTrouble), {});
    if (d.offLoopback) {
        QStringList missing;
        if (d.access.user.isEmpty())
            missing << QStringLiteral("no [Metrics] User=");
        if (d.access.certificate.isEmpty()) {
            missing << QStringLiteral("no [Metrics] Certificate=");
        } else {
            QString why;
            // TLS is loaded only when some listener is off loopback, and only when a certificate
            // is configured.
            d.tls = LoadServerTls(d.access.certificate, d.access.key, &why);
            if (!d.tls)
                missing << why;
        }
        if (!missing.isEmpty())
            d.refusal = missing.join(QStringLiteral("; "));
        else
            mail::LoadPassword(kWebSecret, this,
                               [this, elsewhere](const std::optional<QString>& pw, const QString& error) {
                                   if (pw && !pw->isEmpty()) {
                                       d_->password = pw;
                                       return;
                                   }
                                   // An empty password counts as none, and the refusal gets a
                                   // reason of its own.
                                   d_->refusal = error.isEmpty() ? QStringLiteral("no password in web.secret") : error;
                                   trouble::Raise(QLatin1String(kAccessTrouble),
                                                  QStringLiteral("web page: not served on ") +
                                                      elsewhere.join(QStringLiteral(", ")) + QStringLiteral(": ") +
                                                      d_->refusal);
                               });
        // A refusal known now is raised at once; one found by the password callback is raised
        // there instead.
        if (!d.refusal.isEmpty())
            trouble::Raise(QLatin1String(kAccessTrouble), QStringLiteral("web page: not served on ") +
                                                              elsewhere.join(QStringLiteral(", ")) +
                                                              QStringLiteral(": ") + d.refusal);
    }

    const auto headers = [](QHttpServerResponse& r) {
        // Sent with the page and the chart; the stream writes its own headers.
        r.setHeader("Content-Security-Policy", PagePolicy());
        r.setHeader("X-Content-Type-Options", "nosniff");
        r.setHeader("Referrer-Policy", "no-referrer");
        r.setHeader("Cache-Control", "no-store");
    };
    const auto refuse = [](const QString& why) {
        // An empty reason means the credentials were missing or wrong, so the browser is asked to
        // log in.
        if (why.isEmpty()) {
            QHttpServerResponse r(QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("login needed\n"),
                                  QHttpServerResponse::StatusCode::Unauthorized);
            r.setHeader("WWW-Authenticate", "Basic realm=\"upsmonitor\", charset=\"UTF-8\"");
            return r;
        }
        // The detailed reason goes only to the journal; the client sees a generic text.
        return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                                   QByteArrayLiteral("not served on this address: see the monitor's journal\n"),
                                   QHttpServerResponse::StatusCode::Forbidden);
    };
    const auto chineseFor = [](const QHttpServerRequest& req) {
        return PageChinese(req.query().queryItemValue(QStringLiteral("lang")), req.value("Accept-Language"),
                           InChinese());
    };
    using Method = QHttpServerRequest::Method;
    http.route(QStringLiteral("/"), Method::Get, [&d, headers, refuse, chineseFor](const QHttpServerRequest& req) {
        QString why;
        if (!d.allowed(req, &why))
            return refuse(why);
        // The month files are read again after an event, or a minute on
        // (a page without scripts reloads every few seconds).
        const bool zh = chineseFor(req);
        // With 3 events seen and the minute 28900000 since the epoch, the key is "3/28900000";
        // either part changing makes the next request read the history again.
        const QString key = QStringLiteral("%1/%2").arg(d.eventsSeen).arg(clock::epochMs() / kChartStampMs);
        Impl::History& h = d.history[zh ? 1 : 0];
        PageView v = CurrentPageView(zh, h.key != key);
        if (h.key != key) {
            // A fresh view stores its history for later requests in the same language.
            h = {key, v.events, v.lastOutage, v.outageRows};
        } else {
            v.events = h.events;
            v.lastOutage = h.lastOutage;
            v.outageRows = h.outageRows;
        }
        QHttpServerResponse r(QByteArrayLiteral("text/html; charset=utf-8"), PageHtml(v));
        headers(r);
        // The language can follow Accept-Language, so caches must keep one copy per header.
        r.setHeader("Vary", "Accept-Language");
        return r;
    });
    http.route(QStringLiteral("/chart.svg"), Method::Get,
               [&d, headers, refuse, chineseFor](const QHttpServerRequest& req) {
                   QString why;
                   if (!d.allowed(req, &why))
                       return refuse(why);
                   // The month file is read once a stamp, whoever asks.
                   const bool zh = chineseFor(req);
                   // Only the stamp is wanted here, but it comes from a full current view without
                   // history.
                   const QString stamp = CurrentPageView(zh, false).chartStamp;
                   Impl::Chart& c = d.charts[zh ? 1 : 0];
                   // The chart is built again only when the stamp changed or nothing was built
                   // yet; otherwise every asker gets the cached bytes.
                   if (c.stamp != stamp || c.svg.isEmpty()) {
                       c.svg = TodayChartSvg(zh);
                       c.stamp = stamp;
                   }
                   QHttpServerResponse r(QByteArrayLiteral("image/svg+xml"), c.svg);
                   headers(r);
                   return r;
               });
    http.route(QStringLiteral("/events"), Method::Get,
               [&d, refuse, chineseFor](const QHttpServerRequest& req, QHttpServerResponder&& responder) {
                   QString why;
                   if (!d.allowed(req, &why)) {
                       refuse(why).write(std::move(responder));
                       return;
                   }
                   // The socket is kept after the handler returns, and later state and log
                   // messages are written straight to it.
                   QTcpSocket* socket = responder.socket();
                   Impl::Stream s;
                   s.socket = socket;
                   s.chinese = chineseFor(req);
                   // lastState is seeded with the state sent below, so the next pushState sends
                   // only a change.
                   s.lastState = PageStateJson(CurrentPageView(s.chinese, false));
                   responder.writeStatusLine();
                   responder.writeHeader("Content-Type", "text/event-stream; charset=utf-8");
                   responder.writeHeader("Cache-Control", "no-store");
                   responder.writeHeader("X-Content-Type-Options", "nosniff");
                   // The retry line sets the browser's reconnect wait; the first state follows at
                   // once so the page is filled without waiting for a sample.
                   responder.writeBody("retry: " + QByteArray::number(kRetryMs) +
                                       "\n\nevent: state\ndata: " + s.lastState + "\n\n");
                   s.lastWriteMs = clock::monotonicMs();
                   // Stored only after the headers and first message are written, so pushState
                   // always writes to a stream that has begun.
                   d.streams.push_back(std::move(s));
               });
    connect(&News(), &ProtectNews::eventHappened, this, &WebPage::eventHappened);
}

WebPage::~WebPage() { trouble::Clear(QLatin1String(kAccessTrouble), {}); }

const std::optional<QSslConfiguration>& WebPage::tls() const { return d_->tls; }

// Called per committed sample; each stream gets the new state only when its JSON changed.
void WebPage::sampleCommitted() { d_->pushState(); }

void WebPage::eventHappened(const EventHappened& e)
{
    // Counted even with no stream open, so the next page load still reads the history again.
    ++d_->eventsSeen;
    d_->dropClosed();
    if (d_->streams.empty())
        return;
    // Every stream gets the same log line, since the event text is not rendered per language here.
    const QByteArray msg = "event: log\ndata: " + PageEventJson({eventTime(e.at.date(), e.at.time()), e.text}) + "\n\n";
    for (Impl::Stream& s : d_->streams)
        d_->write(s, msg);
    // The state follows the log line, so a change that came with the event arrives in the same
    // burst.
    d_->pushState();
}

int WebPage::streamCount() const
{
    int n = 0;
    // Counts only connected sockets; closed streams are left for dropClosed to remove.
    for (const Impl::Stream& s : d_->streams)
        n += s.socket && s.socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

}  // namespace ups::net
