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

QDate DatabaseDate;
QString LastEventText;

namespace {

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
    const QString tmpName = target.dir().filePath(QStringLiteral("~%1.%2.tmp")
                                                      .arg(target.fileName())
                                                      .arg(QCoreApplication::applicationPid()));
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

QString lastFile;  // the file named by the end texts

void RaiseFailure(Failure f, const QString& file, const QString& why)
{
    const FailureText& t = kFailures[static_cast<int>(f)];
    lastFile = file;
    trouble::Raise(QLatin1String(t.kind), QString::fromLatin1(t.start).arg(QDir::toNativeSeparators(file), why));
}

void ClearFailure(Failure f, bool quiet = false)
{
    const FailureText& t = kFailures[static_cast<int>(f)];
    trouble::Clear(QLatin1String(t.kind),
                   quiet ? QString() : QString::fromLatin1(t.end).arg(QDir::toNativeSeparators(lastFile)));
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
QDateTime lastCreateFailure;

// The month file exists, or has just been made from the template.
bool MonthFileReady(const QString& path)
{
    if (QFileInfo::exists(path))
        return true;
    const QDateTime now = clock::now();
    if (lastCreateFailure.isValid() && std::abs(lastCreateFailure.secsTo(now)) < kCreateRetrySeconds)
        return false;
    QString why;
    if (!CopyTemplate(path, why)) {
        lastCreateFailure = now;
        RaiseFailure(Failure::Create, path, why);
        return false;
    }
    lastCreateFailure = QDateTime();
    lastFile = path;
    ClearFailure(Failure::Create);
    return true;
}

bool SelectMonthFileFor(const QDate& today)
{
    DatabaseDate = today;
    const QString path = MonthFilePath(today);
    if (!MonthFileReady(path))
        return false;
    Data1().setDatabaseName(path);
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
        number(d.year());
        ch('-');
        number(d.month());
        ch('-');
        number(d.day());
    }
    void time(const QTime& t)
    {
        number(t.hour());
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
    const QString aside =
        path + QStringLiteral(".corrupt-") + clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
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

// Appends one row to `table` of the month file of `day`; `fill` sets its
// columns. A file that turns out damaged is set aside and the row goes to a
// fresh one.
template <typename Fill>
bool Append(const QDate& day, const QString& table, Fill fill)
{
    const QString path = MonthFilePath(day);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SelectMonthFileFor(day))
            return false;
        DataControl& db = Data1();
        const bool opened = db.setRecordSource(table);
        const bool ok = opened && db.addNew() && fill(db) && db.update();
        // An empty file opens as an empty database: it has no header to be
        // found damaged, but no log tables either.
        const bool empty = !ok && IsEmptyFile(path);
        const QString why = empty ? QStringLiteral("empty file") : db.lastError();
        const bool unusable = empty || (!ok && db.lastErrorCorrupt());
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

// Events not yet written, oldest first, each with the moment it was logged:
// a late entry keeps the date and time at which it happened. Bounded, so a
// log that stays broken costs no more than this.
struct HeldEvent {
    QDateTime at;
    QString text;
};
constexpr std::size_t kMaxHeldEvents = 100;
std::deque<HeldEvent> heldEvents;

// Entries logged since the panel last looked, so that several of one moment
// all reach its list.
constexpr std::size_t kMaxEventsForPanel = 8;
std::deque<QString> eventsForPanel;
ReadingsSource readingsSource = nullptr;

// The journal keeps what the log could not.
void SayNotWritten(const HeldEvent& e)
{
    trouble::Say(QStringLiteral("logs: event not written: %1 %2 %3")
                     .arg(StoredDate(e.at.date()), StoredTime(e.at.time()), e.text));
}

bool WriteHeldEvents()
{
    while (!heldEvents.empty()) {
        const HeldEvent& e = heldEvents.front();
        const bool ok = Append(e.at.date(), kEventTable, [&](DataControl& db) {
            return db.setField(QStringLiteral("Edate"), StoredDate(e.at.date())) &&
                   db.setField(QStringLiteral("Etime"), StoredTime(e.at.time())) &&
                   db.setField(QStringLiteral("event"), e.text) &&
                   db.setField(QStringLiteral("Eindex"), e.at.date().month());
        });
        if (!ok)
            return false;
        heldEvents.pop_front();
    }
    return true;
}

bool ClearTable(const QString& table)
{
    if (!SelectMonthFile())
        return false;
    DataControl& db = Data1();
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
    DataControl& db = Data1();
    const bool any = db.setRecordSource(table) && db.moveFirst() && !db.eof();
    db.close();
    return any;
}

template <typename Row, typename Fill>
bool ReadRows(const QString& table, std::vector<Row>& rows, Fill fill)
{
    if (!SelectMonthFile())
        return false;
    DataControl& db = Data1();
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

}  // namespace

QString MonthFilePath(const QDate& day)
{
    return AppPath(QStringLiteral("\\data\\ups%1%2.mdb").arg(day.year()).arg(day.month()));
}

bool SelectMonthFile() { return SelectMonthFileFor(clock::today()); }

void SetReadingsSource(ReadingsSource source) { readingsSource = source; }

void ResetRecords()
{
    LastEventText.clear();
    DatabaseDate = QDate();
    Data1().close();
    Data1().setDatabaseName(QString());
    heldEvents.clear();
    eventsForPanel.clear();
    lastCreateFailure = QDateTime();
    ClearFailures(true);
}

bool RecordsFailing()
{
    for (const FailureText& t : kFailures)
        if (trouble::Active(QLatin1String(t.kind)))
            return true;
    return false;
}

QStringList TakeEventsForPanel()
{
    QStringList texts(eventsForPanel.begin(), eventsForPanel.end());
    eventsForPanel.clear();
    return texts;
}

int HeldEventCount() { return static_cast<int>(heldEvents.size()); }

void ReportHeldEvents()
{
    for (const HeldEvent& e : heldEvents)
        SayNotWritten(e);
    heldEvents.clear();
}

bool LogEvent(const QString& text) { return LogEventAt(clock::now(), text); }

bool LogEventAt(const QDateTime& at, const QString& text)
{
    LastEventText = text;
    if (text.isEmpty())
        return true;
    if (eventsForPanel.size() >= kMaxEventsForPanel)
        eventsForPanel.pop_front();
    eventsForPanel.push_back(text);
    if (heldEvents.size() >= kMaxHeldEvents) {
        SayNotWritten(heldEvents.front());
        heldEvents.pop_front();
    }
    // One clock reading for the file, the date, the time and the month.
    heldEvents.push_back({at, text});
    if (!WriteHeldEvents())
        return false;
    ClearFailures();
    return true;
}

bool LogData()
{
    const QDateTime now = clock::now();
    // Held events go first, so rows stay in the order things happened.
    if (!WriteHeldEvents())
        return false;
    const Readings s = readingsSource ? readingsSource() : Readings{};
    const bool ok = Append(now.date(), kDataTable, [&](DataControl& db) {
        return db.setField(QStringLiteral("Ddate"), StoredDate(now.date())) &&
               db.setField(QStringLiteral("Dtime"), StoredTime(now.time())) &&
               db.setField(QStringLiteral("invol"), s.invol) && db.setField(QStringLiteral("outvol"), s.outvol) &&
               db.setField(QStringLiteral("Load"), s.load) && db.setField(QStringLiteral("battery"), s.battery) &&
               db.setField(QStringLiteral("Temp"), s.temp) && db.setField(QStringLiteral("freq"), s.freq);
    });
    if (ok)
        ClearFailures();
    return ok;
}

bool ClearEventRecords() { return ClearTable(kEventTable); }
bool ClearDataRecords() { return ClearTable(kDataTable); }
bool HasEventRecords() { return TableHasRows(kEventTable); }
bool HasDataRecords() { return TableHasRows(kDataTable); }

bool ReadEventRows(std::vector<EventRow>& rows)
{
    return ReadRows<EventRow>(kEventTable, rows, [](const DataControl& db, EventRow& r) {
        r.date = ParseDate(db.fieldUtf8(0));
        r.time = ParseTime(db.fieldUtf8(1));
        r.text = db.fieldText(2);
        r.month = static_cast<int>(db.fieldInt(3));
        return r.date.isValid() && r.time.isValid();
    });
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
