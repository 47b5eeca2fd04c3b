/*
 * Turns the event log into outage spans and per-month totals, and holds the CSV and file-writing
 * helpers the viewers use. SummariseOutages walks the rows once, in order, keeping at most one
 * open span: Failure entries open it, and Restored, exit or monitor-start entries close it. It
 * then totals the closed spans by the month they began. ReadOutageHistory feeds it every month
 * file on disk, while RecentOutage feeds it the current and previous month. RecentOutage keeps the
 * last span in the shared RecentOutageState and rereads only after everyMs or when the month file
 * changes.
 */
#include "records/outages.h"

#include "platform/clock.h"
#include "platform/progdir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace ups {

void OutageTotals::add(const OutageSpan& o)
{
    ++failures;
    seconds += o.seconds();
    // Each span counts once: seconds sums the durations, and longest keeps the largest.
    longest = std::max(longest, o.seconds());
}

namespace {

QDateTime at(const EventRow& r) { return QDateTime(r.date, r.time); }
QDate monthOf(const QDate& d) { return QDate(d.year(), d.month(), 1); }

bool ReadsAsCsvNumber(const QString& f)
{
    bool ok = false;
    f.toDouble(&ok);
    return ok;
}

}  // namespace

OutageHistory SummariseOutages(const std::vector<EventRow>& rows, OutageEventClassifier classify, const QDateTime& now,
                               const QDateTime& recentFrom)
{
    OutageHistory h;
    std::vector<OutageSpan> spans;
    std::optional<OutageSpan> open;
    QDateTime lastEntry;
    bool closedByExit = false;  // the last span ended at an exit entry
    const auto close = [&](const QDateTime& when, OutageEnd end) {
        // The end is held at or after the start, so a clock that went back never gives a negative
        // span. A span marked powerOffFailed reports PowerOffFailed unless it closed at an exit.
        open->to = std::max(when, open->from);
        open->end = open->powerOffFailed && end != OutageEnd::Shutdown ? OutageEnd::PowerOffFailed : end;
        spans.push_back(*open);
        open.reset();
        closedByExit = end == OutageEnd::Shutdown;
    };
    for (const EventRow& r : rows) {
        // firstLog is the earliest date seen, not the first row's date.
        if (!h.firstLog.isValid() || r.date < h.firstLog)
            h.firstLog = r.date;
        const QDateTime t = at(r);
        if (t >= recentFrom)
            h.recent.push_back(r);
        // Without a classifier, every row is None: no spans are made, only firstLog, recent and
        // months.
        const OutageEvent e = classify ? classify(r.text) : OutageEvent::None;
        switch (e) {
        case OutageEvent::Failure:
            // A second Failure while a span is open is ignored, so the span keeps its first start.
            if (!open)
                open = OutageSpan{t, t, OutageEnd::Ongoing, false};
            break;
        case OutageEvent::Restored:
            if (open)
                close(t, OutageEnd::Restored);
            break;
        case OutageEvent::LowBattery:
            if (open)
                open->lowBattery = true;
            break;
        case OutageEvent::MonitorExit:
            if (open)
                close(t, OutageEnd::Shutdown);
            else
                closedByExit = false;
            break;
        case OutageEvent::MonitorStart:
            // The monitor was gone without an exit entry: the power ran out
            // under it, or the machine went down some other way. The outage
            // lasted at least until its last entry.
            if (open)
                close(lastEntry, open->lowBattery ? OutageEnd::LowBattery : OutageEnd::Unknown);
            closedByExit = false;
            break;
        case OutageEvent::PowerOffFailed:
            if (open)
                open->powerOffFailed = true;
            break;
        case OutageEvent::MonitorResumed:
            // The exit entry was not the end: the power-off failed and the
            // monitor went on through the same outage.
            if (!open && closedByExit && !spans.empty()) {
                // Reopens the span the exit closed, keeping its start.
                open = spans.back();
                spans.pop_back();
                open->powerOffFailed = true;
                closedByExit = false;
            }
            break;
        case OutageEvent::None: break;
        }
        // Set after the switch, so MonthStart closes at the previous entry's time, not its own.
        lastEntry = t;
    }
    if (open)
        close(std::max(now, open->from), OutageEnd::Ongoing);

    // Every month with any row gets an entry, with zero totals when it had no outage. The months
    // are sorted and deduplicated because the rows need not come in date order.
    for (const EventRow& r : rows)
        if (h.months.empty() || h.months.back().month != monthOf(r.date))
            h.months.push_back({monthOf(r.date), {}});
    std::sort(h.months.begin(), h.months.end(),
              [](const OutageMonth& a, const OutageMonth& b) { return a.month < b.month; });
    h.months.erase(std::unique(h.months.begin(), h.months.end(),
                               [](const OutageMonth& a, const OutageMonth& b) { return a.month == b.month; }),
                   h.months.end());
    for (const OutageSpan& s : spans) {
        const QDate m = monthOf(s.from.date());
        auto it = std::lower_bound(h.months.begin(), h.months.end(), m,
                                   [](const OutageMonth& a, const QDate& b) { return a.month < b; });
        if (it == h.months.end() || it->month != m)
            it = h.months.insert(it, {m, {}});
        it->totals.add(s);
        h.all.add(s);
    }
    if (!spans.empty())
        h.last = spans.back();
    // recent was gathered oldest first; it is turned newest first.
    std::reverse(h.recent.begin(), h.recent.end());
    return h;
}

std::vector<QDate> MonthFilesOnDisk()
{
    // Only the folder of a month file is used; the month given to MonthFilePath does not matter.
    const QDir dir = QFileInfo(MonthFilePath(QDate(2000, 1, 1))).absoluteDir();
    static const QRegularExpression name(QStringLiteral("^ups(\\d{4})(\\d{1,2})\\.mdb$"),
                                         QRegularExpression::CaseInsensitiveOption);
    std::vector<QDate> out;
    for (const QString& f : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = name.match(f);
        if (!m.hasMatch())
            continue;
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), 1);
        // A match is kept only when MonthFilePath for the parsed month names this very file, so
        // other spellings of a month are dropped; a month such as 13 fails isValid.
        if (d.isValid() && QFileInfo(MonthFilePath(d)).fileName() == f)
            out.push_back(d);
    }
    std::sort(out.begin(), out.end());
    // Months come back in ascending order, each once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

OutageHistory ReadOutageHistory(OutageEventClassifier classify, const QDateTime& now, const QDateTime& recentFrom)
{
    std::vector<EventRow> rows;
    for (const QDate& m : MonthFilesOnDisk())
        ReadEventRowsOf(MonthFilePath(m), rows);  // a file that cannot be read adds nothing
    return SummariseOutages(rows, classify, now, recentFrom);
}

QString OutageEndText(OutageEnd e, const OutageWords& w)
{
    switch (e) {
    case OutageEnd::Restored: return w.restored;
    case OutageEnd::Shutdown: return w.shutdown;
    case OutageEnd::LowBattery: return w.lowBattery;
    case OutageEnd::Unknown: return w.unknown;
    case OutageEnd::Ongoing: return w.ongoing;
    case OutageEnd::PowerOffFailed: return w.powerOffFailed;
    }
    // A value outside the enum gives an empty string.
    return {};
}

OutageWords OutageWordsFrom(const std::function<QString(const char* control)>& caption)
{
    // Aggregate initialisation: the captions fill the OutageWords members in declaration order.
    return {caption("EndRestored"), caption("EndShutdown"), caption("EndLowBattery"),
            caption("EndUnknown"),  caption("EndOngoing"),  caption("EndPowerOffFailed"),
            caption("Minutes"),     caption("Seconds"),     caption("Hours")};
}

QString OutageLine(const OutageSpan& o, const OutageWords& w, const QString& format)
{
    // In the format, %1 is the start, %2 the duration and %3 how the outage ended.
    return format.arg(o.from.toString(QStringLiteral("yyyy-MM-dd HH:mm")), DurationWords(o.seconds(), w),
                      OutageEndText(o.end, w));
}

std::optional<OutageSpan> RecentOutage(OutageEventClassifier classify, qint64 everyMs)
{
    RecentOutageState& s = RecentOutageState::get();
    const qint64 ms = clock::monotonicMs();
    const QDateTime now = clock::now();
    const QDate month(now.date().year(), now.date().month(), 1);
    const QString file = MonthFilePath(month);
    // A negative readMs forces the first read; after that the cached span is returned within
    // everyMs, as long as the month file name is the same.
    if (s.readMs >= 0 && ms - s.readMs < everyMs && file == s.readFile)
        return s.last;
    s.readMs = ms;
    s.readFile = file;
    std::vector<EventRow> rows;
    // The previous month is read too, so an outage that began before this month started is still
    // found.
    for (const QDate& m : {month.addMonths(-1), month})
        if (QFileInfo::exists(MonthFilePath(m)))
            ReadEventRowsOf(MonthFilePath(m), rows);
    // recentFrom is now because only last is used.
    s.last = SummariseOutages(rows, classify, now, now).last;
    return s.last;
}

QString DurationWords(qint64 seconds, const OutageWords& w)
{
    seconds = std::max<qint64>(0, seconds);
    // E.g. 3725 s gives h 1, m 2, s 5, and the words show hours and minutes. 65 s gives minutes
    // and seconds, and 0 gives seconds only; with any hours, the minutes show even when they are
    // 0.
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    QStringList parts;
    if (h)
        parts << w.hours.arg(h);
    if (h || m)
        parts << w.minutes.arg(m);
    if (!h)
        parts << w.seconds.arg(s);
    return parts.join(QLatin1Char(' '));
}

QString CsvLine(const QStringList& fields)
{
    QStringList out;
    for (QString f : fields) {
        // A cell that begins like a formula is taken as text.
        if (!f.isEmpty() && QStringLiteral("=+-@").contains(f.front()) && !ReadsAsCsvNumber(f))
            f.prepend(QLatin1Char('\''));
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\n')) ||
            f.contains(QLatin1Char('\r')) || f.startsWith(QLatin1Char(' ')) || f.endsWith(QLatin1Char(' ')))
            f = QLatin1Char('"') + f.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        out << f;
    }
    // Every row ends with CR LF.
    return out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool WriteTextFile(const QString& path, const QString& text, QString* error)
{
    // QSaveFile writes to a temporary file and replaces path only at commit, so a failed write
    // leaves any old file as it was.
    QSaveFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

}  // namespace ups
