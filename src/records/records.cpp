#include "records/records.h"

#include "platform/clock.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "records/datacontrol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ups {

namespace {

// An entry not yet written, with the moment it was taken: a late entry keeps
// the date and time at which it happened.
struct HeldEntry {
    bool event;
    QDateTime at;
    QString text;       // an event's
    Readings readings;  // a data row's
};

}  // namespace

struct RecordsState::Log {
    DataControl data;  // the current month file's connection
    QDate monthFileDay;
    QString lastFile;  // the file named by the failures' end texts
    QDateTime lastCreateFailure;
    std::deque<HeldEntry> held;  // oldest first
    std::size_t droppedRows = 0;
    QDateTime lastTry;
    QString lastEventText;
    // Entries logged since the panel last looked, so that several of one
    // moment all reach its list.
    std::deque<QString> eventsForPanel;
};

namespace {

RecordsState::Log& S() { return RecordsState::get().log(); }

const QString kEventTable = QStringLiteral("EventRecord");
const QString kDataTable = QStringLiteral("DataRecord");

bool SyncToDisk(QFile& f)
{
    if (!f.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(f.handle()) == 0;
#else
    return ::fsync(f.handle()) == 0;
#endif
}

// Copies under a temporary name and renames, so a half-written copy is
// never taken for a month file, and an existing month file is never
// replaced (rename refuses an existing target). The copy must open as a log
// before it is put in place: a broken template would otherwise be copied,
// set aside and copied again with every entry.
bool CopyTemplate(const QString& to, QString& why)
{
    QFile src(AppPath(QStringLiteral("\\data\\ups.mdb")));
    if (!src.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("template %1: %2").arg(src.fileName(), src.errorString());
        return false;
    }
    const QFileInfo target(to);
    if (!target.dir().exists()) {
        why = QStringLiteral("no folder %1").arg(target.dir().path());
        return false;
    }
    const QString tmpName = target.dir().filePath(
        QStringLiteral("~%1.%2.tmp").arg(target.fileName()).arg(QCoreApplication::applicationPid()));
    QFile::remove(tmpName);  // our own leftover from an earlier crash
    QFile tmp(tmpName);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        why = tmp.errorString();
        return false;
    }
    bool ok = true;
    while (ok && !src.atEnd()) {
        const QByteArray block = src.read(1 << 16);
        ok = !block.isEmpty() && tmp.write(block) == block.size();
    }
    ok = ok && src.error() == QFileDevice::NoError && SyncToDisk(tmp);
    if (!ok)
        why = tmp.error() != QFileDevice::NoError ? tmp.errorString() : src.errorString();
    tmp.close();
    if (ok) {
        DataControl check;
        check.setDatabaseName(tmpName);
        ok = check.setRecordSource(kEventTable) && check.setRecordSource(kDataTable);
        if (!ok)
            why = QStringLiteral("template %1: %2").arg(src.fileName(), check.lastError());
    }
    if (ok && !QFile::rename(tmpName, to)) {
        ok = false;
        why = QStringLiteral("cannot rename %1").arg(tmpName);
    }
    if (!ok)
        QFile::remove(tmpName);
    return ok;
}

// The ways the logs fail, by the step that failed. Each is said once when it
// starts and once when it ends (an entry is written again).
enum class Failure { Create, Open, Write };
struct FailureText {
    const char* kind;
    const char* start;  // %1 the file, %2 the reason
    const char* end;
};
constexpr FailureText kFailures[] = {
    {"records-create", "logs: cannot create %1 from the template: %2", "logs: %1 created"},
    {"records-open", "logs: cannot open %1: %2", "logs: %1 can be opened again"},
    {"records-write", "logs: cannot write to %1: %2", "logs: entries are written to %1 again"},
};

void RaiseFailure(Failure f, const QString& file, const QString& why)
{
    const FailureText& t = kFailures[static_cast<int>(f)];
    S().lastFile = file;
    trouble::Raise(QLatin1String(t.kind), QString::fromLatin1(t.start).arg(QDir::toNativeSeparators(file), why));
}

void ClearFailure(Failure f, bool quiet = false)
{
    const FailureText& t = kFailures[static_cast<int>(f)];
    trouble::Clear(QLatin1String(t.kind),
                   quiet ? QString() : QString::fromLatin1(t.end).arg(QDir::toNativeSeparators(S().lastFile)));
}

void ClearFailures(bool quiet = false)
{
    for (Failure f : {Failure::Create, Failure::Open, Failure::Write})
        ClearFailure(f, quiet);
}

// A failed creation is tried again by a later entry, but not sooner than
// this: with the disk full, an entry a second must not copy the template
// each second.
constexpr qint64 kCreateRetrySeconds = 30;

// The month file exists, or has just been made from the template.
bool MonthFileReady(const QString& path)
{
    if (QFileInfo::exists(path))
        return true;
    const QDateTime now = clock::now();
    if (S().lastCreateFailure.isValid() && std::abs(S().lastCreateFailure.secsTo(now)) < kCreateRetrySeconds)
        return false;
    QString why;
    if (!CopyTemplate(path, why)) {
        S().lastCreateFailure = now;
        RaiseFailure(Failure::Create, path, why);
        return false;
    }
    S().lastCreateFailure = QDateTime();
    S().lastFile = path;
    ClearFailure(Failure::Create);
    return true;
}

bool SelectMonthFileFor(const QDate& today)
{
    S().monthFileDay = today;
    const QString path = MonthFilePath(today);
    if (!MonthFileReady(path))
        return false;
    S().data.setDatabaseName(path);
    return true;
}

// Fixed-position parse straight from the stored bytes: far cheaper than a
// format string for a month of rows.
bool Digits(QByteArrayView s, int from, int count, int& out)
{
    out = 0;
    for (int i = from; i < from + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

QDate ParseDate(QByteArrayView s)
{
    int y, m, d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) ||
        !Digits(s, 8, 2, d))
        return {};
    return QDate(y, m, d);
}

QTime ParseTime(QByteArrayView s)
{
    int h, m, sec;
    if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !Digits(s, 0, 2, h) || !Digits(s, 3, 2, m) ||
        !Digits(s, 6, 2, sec))
        return {};
    return QTime(h, m, sec);
}

// Builds a viewer line (or a stored date or time) in place; the data viewer
// lists a month of these.
class LineBuilder {
public:
    explicit LineBuilder(qsizetype reserve) { line_.reserve(reserve); }
    void number(int v, int width = 1)
    {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        for (auto n = r.ptr - buf; n < width; ++n)
            line_ += QLatin1Char('0');
        line_ += QLatin1StringView(buf, r.ptr - buf);
    }
    void ch(char c) { line_ += QLatin1Char(c); }
    void date(const QDate& d)
    {
        number(d.year(), 4);
        ch('-');
        number(d.month(), 2);
        ch('-');
        number(d.day(), 2);
    }
    void time(const QTime& t)
    {
        number(t.hour(), 2);
        ch(':');
        number(t.minute(), 2);
        ch(':');
        number(t.second(), 2);
    }
    // At most seven significant digits, no trailing zeros.
    void reading(float v)
    {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, 7);
        line_ += QLatin1StringView(buf, r.ptr - buf);
    }
    void text(const QString& t) { line_ += t; }
    void padTo(qsizetype width)
    {
        while (line_.size() < width)
            line_ += QLatin1Char(' ');
    }
    QString take() { return std::move(line_); }

private:
    QString line_;
};

// Stored forms: "YYYY-MM-DD" and "HH:MM:SS" sort as text and read back exactly.
QString Stored(int a, int aWidth, char sep, int b, int c)
{
    LineBuilder line(aWidth + 6);
    line.number(a, aWidth);
    line.ch(sep);
    line.number(b, 2);
    line.ch(sep);
    line.number(c, 2);
    return line.take();
}

QString StoredDate(const QDate& d) { return Stored(d.year(), 4, '-', d.month(), d.day()); }
QString StoredTime(const QTime& t) { return Stored(t.hour(), 2, ':', t.minute(), t.second()); }

// Moves an unusable month file (and any journal of it, which would
// otherwise be played into the fresh file) aside, never deleting it.
bool SetAside(const QString& path, const QString& why)
{
    const QString aside = path + QStringLiteral(".corrupt-") + clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path, aside))
        return false;
    const QString journal = path + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, aside + QStringLiteral("-journal"));
    trouble::Say(QStringLiteral("logs: %1 cannot be used (%2); kept as %3, a fresh one is started")
                     .arg(QDir::toNativeSeparators(path), why, QDir::toNativeSeparators(aside)));
    return true;
}

bool IsEmptyFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.size() == 0;
}

// Appends `rows` rows to `table` of the month file of `day` in one commit
// (one disk sync, all of them or none); `fill(db, k)` sets the columns of the
// k-th. A file that turns out damaged is set aside and the rows go to a fresh
// one. `busy` tells a file that another process holds locked.
template <typename Fill>
bool Append(const QDate& day, const QString& table, std::size_t rows, Fill fill, bool& busy)
{
    busy = false;
    const QString path = MonthFilePath(day);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SelectMonthFileFor(day))
            return false;
        DataControl& db = S().data;
        const bool opened = db.setRecordSource(table);
        bool ok = opened && db.beginTrans();
        for (std::size_t k = 0; ok && k < rows; ++k)
            ok = db.addNew() && fill(db, k) && db.update();
        ok = ok && db.commitTrans();
        if (!ok)
            db.rollback();
        // An empty file opens as an empty database: it has no header to be
        // found damaged, but no log tables either.
        const bool empty = !ok && IsEmptyFile(path);
        const QString why = empty ? QStringLiteral("empty file") : db.lastError();
        const bool unusable = empty || (!ok && db.lastErrorCorrupt());
        busy = !ok && db.lastErrorBusy();
        db.close();
        if (ok)
            return true;
        if (!unusable || attempt > 0 || !SetAside(path, why)) {
            RaiseFailure(opened ? Failure::Write : Failure::Open, path, why);
            return false;
        }
    }
    return false;
}

// Held entries are bounded per kind, so a log that stays broken costs no
// more than this: a day of rows at the shortest usual interval, and the
// events of a long bad night.
constexpr std::size_t kMaxHeldEvents = 100;
constexpr std::size_t kMaxHeldRows = 1440;
const QString kDropped = QStringLiteral("records-dropped");

constexpr std::size_t kMaxEventsForPanel = 8;

// Held entries are tried again at most this often, and without waiting on a
// lock: one that outlasted the first try's short wait is not waited for
// again on the UI thread.
constexpr qint64 kRetryMs = 2000;

// The journal keeps what the log could not.
void SayNotWritten(const HeldEntry& e)
{
    trouble::Say(QStringLiteral("logs: event not written: %1 %2 %3")
                     .arg(StoredDate(e.at.date()), StoredTime(e.at.time()), e.text));
}

std::size_t HeldOfKind(bool event)
{
    return static_cast<std::size_t>(
        std::count_if(S().held.begin(), S().held.end(), [event](const HeldEntry& h) { return h.event == event; }));
}

// A full hold makes room by its oldest entry of the same kind: an event is
// said on standard error, readings rows are counted and said when the logs
// work again.
void Hold(HeldEntry e)
{
    if (HeldOfKind(e.event) >= (e.event ? kMaxHeldEvents : kMaxHeldRows)) {
        const auto oldest =
            std::find_if(S().held.begin(), S().held.end(), [&](const HeldEntry& h) { return h.event == e.event; });
        if (e.event) {
            SayNotWritten(*oldest);
        } else {
            ++S().droppedRows;
            trouble::Raise(kDropped, QStringLiteral("logs: %1 readings rows are waiting; the oldest are dropped "
                                                    "until the logs can be written")
                                         .arg(kMaxHeldRows));
        }
        S().held.erase(oldest);
    }
    S().held.push_back(std::move(e));
}

bool FillEvent(DataControl& db, const HeldEntry& e)
{
    return db.setField(QStringLiteral("Edate"), StoredDate(e.at.date())) &&
           db.setField(QStringLiteral("Etime"), StoredTime(e.at.time())) &&
           db.setField(QStringLiteral("event"), e.text) && db.setField(QStringLiteral("Eindex"), e.at.date().month());
}

bool FillData(DataControl& db, const HeldEntry& e)
{
    const Readings& s = e.readings;
    return db.setField(QStringLiteral("Ddate"), StoredDate(e.at.date())) &&
           db.setField(QStringLiteral("Dtime"), StoredTime(e.at.time())) &&
           db.setField(QStringLiteral("invol"), s.invol) && db.setField(QStringLiteral("outvol"), s.outvol) &&
           db.setField(QStringLiteral("Load"), s.load) && db.setField(QStringLiteral("battery"), s.battery) &&
           db.setField(QStringLiteral("Temp"), s.temp) && db.setField(QStringLiteral("freq"), s.freq);
}

bool SameMonth(const QDate& a, const QDate& b) { return a.year() == b.year() && a.month() == b.month(); }

// Writes what is held, oldest first: the entries of one table in one month
// file in one commit, so each table keeps its order and a long hold costs a
// few disk syncs, not one per row. A busy file ends the try (the rest would
// wait on it as well); any other failure leaves its entries for the next try.
// `waitIfBusy`: the first try of a new entry rides out a short lock.
bool WriteHeld(bool waitIfBusy)
{
    auto& held = S().held;
    S().lastTry = clock::now();
    S().data.setBusyWait(waitIfBusy ? DataControl::kBusyWaitMs : 0);
    enum : char { Waiting, Written, Failed };
    std::vector<char> state(held.size(), Waiting);
    std::vector<std::size_t> group;
    bool busy = false;
    for (std::size_t first = 0; first < held.size() && !busy; ++first) {
        if (state[first] != Waiting)
            continue;
        const HeldEntry& f = held[first];
        group.clear();
        for (std::size_t i = first; i < held.size(); ++i)
            if (state[i] == Waiting && held[i].event == f.event && SameMonth(held[i].at.date(), f.at.date()))
                group.push_back(i);
        const bool ok = Append(
            f.at.date(), f.event ? kEventTable : kDataTable, group.size(),
            [&](DataControl& db, std::size_t k) {
                const HeldEntry& e = held[group[k]];
                return e.event ? FillEvent(db, e) : FillData(db, e);
            },
            busy);
        for (std::size_t i : group)
            state[i] = ok ? Written : Failed;
    }
    S().data.setBusyWait(DataControl::kBusyWaitMs);
    std::deque<HeldEntry> left;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (state[i] != Written)
            left.push_back(std::move(held[i]));
    held.swap(left);
    return held.empty();
}

// Writes the held entries now; true when none is left.
bool Flush(bool waitIfBusy)
{
    if (!WriteHeld(waitIfBusy))
        return false;
    ClearFailures();
    if (S().droppedRows > 0)
        trouble::Clear(kDropped, QStringLiteral("logs: %1 readings rows were dropped while the logs could not be "
                                                "written")
                                     .arg(S().droppedRows));
    S().droppedRows = 0;
    return true;
}

// A new entry is written at once when nothing waits before it; otherwise it
// joins the hold, which only the retry writes: the entry may come from inside
// a poll, and a long hold is written outside it.
bool Take(HeldEntry e)
{
    const bool waiting = !S().held.empty();
    Hold(std::move(e));
    return !waiting && Flush(true);
}

bool ClearTable(const QString& table)
{
    if (!SelectMonthFile())
        return false;
    DataControl& db = S().data;
    if (!db.setRecordSource(table))
        return false;
    // One transaction: a month of rows goes in one commit, and a failure
    // part-way leaves the table whole instead of half-cleared.
    bool ok = db.beginTrans() && db.moveFirst();
    while (ok && !db.eof())
        ok = db.deleteCurrent() && db.moveNext();
    ok = ok && db.commitTrans();
    if (!ok)
        db.rollback();
    db.close();
    return ok;
}

bool TableHasRows(const QString& table)
{
    if (!SelectMonthFile())
        return false;
    DataControl& db = S().data;
    const bool any = db.setRecordSource(table) && db.moveFirst() && !db.eof();
    db.close();
    return any;
}

template <typename Row, typename Fill>
bool ReadRowsOf(DataControl& db, const QString& table, std::vector<Row>& rows, Fill fill)
{
    if (!db.setRecordSource(table))
        return false;
    bool ok = db.moveFirst();
    while (ok && !db.eof()) {
        Row r;
        ok = fill(db, r);
        if (ok) {
            rows.push_back(std::move(r));
            ok = db.moveNext();
        }
    }
    db.close();
    return ok;
}

template <typename Row, typename Fill>
bool ReadRows(const QString& table, std::vector<Row>& rows, Fill fill)
{
    return SelectMonthFile() && ReadRowsOf(S().data, table, rows, fill);
}

bool FillEventRow(const DataControl& db, EventRow& r)
{
    r.date = ParseDate(db.fieldUtf8(0));
    r.time = ParseTime(db.fieldUtf8(1));
    r.text = db.fieldText(2);
    r.month = static_cast<int>(db.fieldInt(3));
    return r.date.isValid() && r.time.isValid();
}

}  // namespace

QString MonthFilePath(const QDate& day)
{
    return AppPath(QStringLiteral("\\data\\ups%1%2.mdb").arg(day.year()).arg(day.month()));
}

bool SelectMonthFile() { return SelectMonthFileFor(clock::today()); }

QDate MonthFileDay() { return S().monthFileDay; }

RecordsState::RecordsState() : log_(std::make_unique<Log>())
{
    // A fresh start has no failure: the one before may have left some said.
    ClearFailures(true);
    trouble::Clear(kDropped, QString());
}

RecordsState::~RecordsState() = default;

bool RecordsFailing()
{
    for (const FailureText& t : kFailures)
        if (trouble::Active(QLatin1String(t.kind)))
            return true;
    return false;
}

QStringList TakeEventsForPanel()
{
    QStringList texts(S().eventsForPanel.begin(), S().eventsForPanel.end());
    S().eventsForPanel.clear();
    return texts;
}

int HeldEventCount() { return static_cast<int>(HeldOfKind(true)); }
int HeldDataCount() { return static_cast<int>(HeldOfKind(false)); }

void RetryHeldEntries()
{
    if (!S().held.empty() && (!S().lastTry.isValid() || std::abs(S().lastTry.msecsTo(clock::now())) >= kRetryMs))
        Flush(false);
}

void ReportHeldEvents()
{
    if (!S().held.empty())
        WriteHeld(true);  // one last try
    const HeldEntry* firstRow = nullptr;
    const HeldEntry* lastRow = nullptr;
    for (const HeldEntry& e : S().held) {
        if (e.event) {
            SayNotWritten(e);
        } else {
            firstRow = firstRow ? firstRow : &e;
            lastRow = &e;
        }
    }
    if (firstRow)
        trouble::Say(QStringLiteral("logs: %1 readings rows not written, taken from %2 %3 to %4 %5")
                         .arg(HeldDataCount())
                         .arg(StoredDate(firstRow->at.date()), StoredTime(firstRow->at.time()),
                              StoredDate(lastRow->at.date()), StoredTime(lastRow->at.time())));
    S().held.clear();
}

QString LastEventText() { return S().lastEventText; }
void NoteEventForPanel(const QString& text) { S().lastEventText = text; }
void ClearLastEventText() { S().lastEventText.clear(); }

bool LogEvent(const QString& text) { return LogEventAt(clock::now(), text); }

bool LogEventAt(const QDateTime& at, const QString& text)
{
    S().lastEventText = text;
    if (text.isEmpty())
        return true;
    if (S().eventsForPanel.size() >= kMaxEventsForPanel)
        S().eventsForPanel.pop_front();
    S().eventsForPanel.push_back(text);
    return Take({true, at, text, {}});
}

bool LogData(const Readings& readings) { return Take({false, clock::now(), {}, readings}); }

bool ClearEventRecords() { return ClearTable(kEventTable); }
bool ClearDataRecords() { return ClearTable(kDataTable); }
bool HasEventRecords() { return TableHasRows(kEventTable); }
bool HasDataRecords() { return TableHasRows(kDataTable); }

bool ReadEventRows(std::vector<EventRow>& rows) { return ReadRows<EventRow>(kEventTable, rows, FillEventRow); }

bool ReadEventRowsOf(const QString& path, std::vector<EventRow>& rows)
{
    // A connection of its own, so the current month's stays as it is; a
    // month file held locked is not waited for.
    DataControl db;
    db.setDatabaseName(path);
    db.setBusyWait(0);
    return ReadRowsOf(db, kEventTable, rows, FillEventRow);
}

bool ReadDataRows(std::vector<DataRow>& rows)
{
    return ReadRows<DataRow>(kDataTable, rows, [](const DataControl& db, DataRow& r) {
        r.date = ParseDate(db.fieldUtf8(0));
        r.time = ParseTime(db.fieldUtf8(1));
        r.invol = static_cast<float>(db.fieldReal(2));
        r.outvol = static_cast<float>(db.fieldReal(3));
        r.freq = static_cast<float>(db.fieldReal(4));
        r.load = static_cast<float>(db.fieldReal(5));
        r.battery = static_cast<float>(db.fieldReal(6));
        r.temp = static_cast<float>(db.fieldReal(7));
        return r.date.isValid() && r.time.isValid();
    });
}

QString EventLine(const EventRow& row)
{
    LineBuilder b(32 + row.text.size());
    b.date(row.date);
    b.text(QStringLiteral("     "));
    b.time(row.time);
    b.text(QStringLiteral("     "));
    b.text(row.text);
    return b.take();
}

QString DataLine(const DataRow& row)
{
    constexpr int kWidth = 14;
    LineBuilder b(8 * kWidth);
    // No column text exceeds 13 characters, so columns never run together.
    qsizetype start = 0;
    const auto next = [&] {
        start += kWidth;
        b.padTo(start);
    };
    b.date(row.date);
    next();
    b.time(row.time);
    next();
    for (float v : {row.invol, row.outvol, row.freq, row.load, row.battery, row.temp}) {
        b.reading(v);
        next();
    }
    return b.take();
}

namespace {
template <typename Row>
bool NewestFirst(bool ok, const std::vector<Row>& rows, QStringList& lines, QString (*toLine)(const Row&))
{
    lines.clear();
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        lines.append(toLine(*it));
    return ok;
}
}  // namespace

bool LoadEventLines(QStringList& lines)
{
    std::vector<EventRow> rows;
    const bool ok = ReadEventRows(rows);
    return NewestFirst(ok, rows, lines, &EventLine);
}

bool LoadDataLines(QStringList& lines)
{
    std::vector<DataRow> rows;
    const bool ok = ReadDataRows(rows);
    return NewestFirst(ok, rows, lines, &DataLine);
}

}  // namespace ups
