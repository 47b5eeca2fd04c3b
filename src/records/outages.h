// The outage history, computed from the event logs of every month file:
// per month and since the first log, the number of utility failures, the
// time on battery and the longest stretch, and the last failure with how it
// ended. Nothing of it is stored a second time.
#pragma once

#include "platform/current.h"
#include "records/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace ups {

// What an event's text says about an outage. The event catalogue lives
// above this folder; the caller gives its classifier.
enum class OutageEvent {
    None,
    Failure,
    Restored,
    LowBattery,
    MonitorExit,
    MonitorStart,
    PowerOffFailed,
    MonitorResumed
};
using OutageEventClassifier = OutageEvent (*)(const QString& eventText);

// How an outage ended: the utility came back; the monitor exited (its
// shutdown sequence, or a person); the log stops and the next entry is a new
// start after a low battery; still going at the last entry; the computer was
// to be powered off and was not (monitoring resumed after the exit entry, or
// the UPS turn-off was withheld), however it ended after that.
enum class OutageEnd { Restored, Shutdown, LowBattery, Unknown, Ongoing, PowerOffFailed };

struct OutageSpan {
    QDateTime from, to;
    OutageEnd end = OutageEnd::Restored;
    bool lowBattery = false;  // the battery ran low during it
    bool powerOffFailed = false;
    qint64 seconds() const { return std::max<qint64>(0, from.secsTo(to)); }
};

struct OutageTotals {
    int failures = 0;
    qint64 seconds = 0;
    qint64 longest = 0;
    void add(const OutageSpan& o);
};

struct OutageMonth {
    QDate month;  // the first of the month
    OutageTotals totals;
};

struct OutageHistory {
    QDate firstLog;                   // the first day any month file has an entry
    std::vector<OutageMonth> months;  // every month with an entry, oldest first
    OutageTotals all;
    std::optional<OutageSpan> last;
    std::vector<EventRow> recent;  // since `recentFrom`, newest first
};

// Rows oldest first across months; an outage counts in the month it began.
// `now` ends one still open; events from `recentFrom` on are kept.
OutageHistory SummariseOutages(const std::vector<EventRow>& rows, OutageEventClassifier classify, const QDateTime& now,
                               const QDateTime& recentFrom);

// The month files of the data folder, oldest first.
std::vector<QDate> MonthFilesOnDisk();
// Reads every month file's events (a file that cannot be read is skipped).
OutageHistory ReadOutageHistory(OutageEventClassifier classify, const QDateTime& now, const QDateTime& recentFrom);

// The last outage as one short line for the tray ("2026-12-13 03:12, 4 min
// 10 s, restored"); the texts of the ends and units come from the caller.
struct OutageWords {
    QString restored, shutdown, lowBattery, unknown, ongoing, powerOffFailed;
    QString minutes, seconds, hours;  // "%1 min" ...
};
// The words from the event viewer's caption table, looked up by control.
OutageWords OutageWordsFrom(const std::function<QString(const char* control)>& caption);
QString OutageEndText(OutageEnd e, const OutageWords& w);
// "2026-12-13 03:12, 4 min 10 s, restored" (the `format` takes the three).
QString OutageLine(const OutageSpan& o, const OutageWords& w, const QString& format);
// The newest outage of the current and the previous month, for the tray; read
// again at most every `everyMs` (by the monotonic clock).
std::optional<OutageSpan> RecentOutage(OutageEventClassifier classify, qint64 everyMs);
// What RecentOutage read last, and when.
struct RecentOutageState : Current<RecentOutageState> {
    qint64 readMs = -1;
    QString readFile;  // another month, or another data folder, is read at once
    std::optional<OutageSpan> last;
};
QString DurationWords(qint64 seconds, const OutageWords& w);

// Comma-separated values: fields quoted where needed, a text that a
// spreadsheet would read as a formula made inert.
QString CsvLine(const QStringList& fields);
// Writes UTF-8 text to `path` atomically; false and `error` on a failure.
bool WriteTextFile(const QString& path, const QString& text, QString* error = nullptr);

}  // namespace ups
