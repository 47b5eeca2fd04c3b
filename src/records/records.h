// The monthly record database: the event log and the readings log, one
// database file per calendar month, created from an empty template on first
// use. Every append is on disk when it returns true. While the logs cannot
// be written (a file another process holds locked, a full disk) entries are
// held in order with their own times and written by the retry the host runs
// after each poll; the failure is said once through trouble.
#pragma once

#include "platform/current.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <memory>
#include <vector>

namespace ups {

// Appends an event row stamped with the moment of the call. An entry that
// cannot be written now (a locked file is waited for 20 ms at most) is held
// and written later by RetryHeldEntries with its own date and time, in
// order; while entries are held a new one only joins them, and the result is
// false. An empty text writes nothing (and is no failure) but still replaces
// LastEventText().
bool LogEvent(const QString& text);
// The same for an entry of an earlier moment (a change held until the start
// of the monitor had settled).
bool LogEventAt(const QDateTime& at, const QString& text);
// The readings a data row records.
struct Readings {
    float invol = 0, outvol = 0, freq = 0, load = 0, battery = 0, temp = 0;
};
// Appends a row with these readings, held like an event.
bool LogData(const Readings& readings = {});

// The newest event, waiting for the panel's list; empty once the panel took it.
QString LastEventText();
// A line for the panel's list alone: it is not logged.
void NoteEventForPanel(const QString& text);
// The panel has taken the newest event.
void ClearLastEventText();
// Every entry since the last call, oldest first (a few at most); the panel's
// list takes them.
QStringList TakeEventsForPanel();

// True from a failed entry until an entry is written again.
bool RecordsFailing();
// Entries waiting for the logs to work again. At most 100 events and 1440
// readings rows are held; beyond that the oldest of the kind is dropped (an
// event is said on standard error, dropped rows are counted and said).
int HeldEventCount();
int HeldDataCount();
// Writes the held entries when 2 s have passed since the last try (by the
// clock seam), without waiting on a locked file. The host calls it after
// each poll, where its work delays no poll.
void RetryHeldEntries();
// At exit: one last try, then says each entry still held on standard error
// (events one by one, readings rows as a count) and forgets them.
void ReportHeldEvents();

// Delete every row of their own table in the current month file. All or
// nothing: a failure part-way leaves the table as it was.
bool ClearEventRecords();
bool ClearDataRecords();
// Whether their table in the current month file holds a row; false also
// when it cannot be read.
bool HasEventRecords();
bool HasDataRecords();

// Chooses today's month file, creating it from the template when it does
// not exist (again). False when there is none; a failed creation is tried
// again by a later operation, at most every half minute.
bool SelectMonthFile();

// The day whose month file was last chosen; invalid until the first choice.
QDate MonthFileDay();

// "ups" + year + month (no leading zero) + ".mdb" below data\ of the
// program folder.
QString MonthFilePath(const QDate& day);

// The logs' state: the month file chosen and its connection, the entries
// held, the events waiting for the panel. A new one starts as the monitor
// does: no file chosen, nothing held, no failure.
class RecordsState : public Current<RecordsState> {
public:
    RecordsState();
    ~RecordsState();
    struct Log;
    Log& log() { return *log_; }

private:
    std::unique_ptr<Log> log_;
};

// ---- Reading side for the viewers -------------------------------------

struct EventRow {
    QDate date;
    QTime time;
    QString text;
    int month = 0;  // Eindex
};

struct DataRow {
    QDate date;
    QTime time;
    float invol = 0, outvol = 0, freq = 0, load = 0, battery = 0, temp = 0;
};

// The current month's rows in the order they were added. On a failure the
// rows read so far stay in `rows` and the result is false.
bool ReadEventRows(std::vector<EventRow>& rows);
bool ReadDataRows(std::vector<DataRow>& rows);
// The events of any month file, appended to `rows`.
bool ReadEventRowsOf(const QString& path, std::vector<EventRow>& rows);

// Viewer lines. Dates show as "2004-09-06", times as "07:53:20", so the
// columns line up.
// Event: date, five spaces, time, five spaces, text.
QString EventLine(const EventRow& row);
// Data: eight columns each padded with spaces to 14 characters.
QString DataLine(const DataRow& row);

// The month's lines, newest first, as the viewers list them. On a failure
// the lines built so far are kept and the result is false.
bool LoadEventLines(QStringList& lines);
bool LoadDataLines(QStringList& lines);

}  // namespace ups
