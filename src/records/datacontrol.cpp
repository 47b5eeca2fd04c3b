/*
 * Presents one SQLite table of a month file as a forward cursor that can also append and delete
 * rows. Opening checks that the file is no symbolic link, opens it without creating it, and finds
 * the table case-insensitively along with its columns. Reading runs one prepared scan ordered by
 * rowid, bounded below by a bound rowid. Inserts, deletes and commits reset that scan through
 * endScan, after which moveNext rebinds the last rowid seen and resumes. Every failure goes
 * through fail, which keeps a message and the primary result code that lastErrorCorrupt and
 * lastErrorBusy test.
 */
#include "records/datacontrol.h"

#include <QFile>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>

namespace ups {
namespace {

// Embedded quotes are doubled, so a"b becomes "a""b" and any table or column name is a valid
// quoted identifier.
QString QuoteIdent(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// One prepared statement, finalized on every path.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    // When preparing fails `s` is null and the object tests false; finalizing a null statement
    // does nothing.
    Stmt(sqlite3* db, const QString& sql) { sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
};

// Invalid or null values bind NULL, integer kinds and bool bind as int64, and float and double
// bind as double. Other types bind as their string form, copied with SQLITE_TRANSIENT because
// `utf8` dies at the end of the case.
bool BindValue(sqlite3_stmt* s, int idx, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(s, idx) == SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return sqlite3_bind_int64(s, idx, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Float:
    case QMetaType::Double:
        // A float widens to double exactly, so it reads back bit for bit.
        return sqlite3_bind_double(s, idx, v.toDouble()) == SQLITE_OK;
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        return sqlite3_bind_text(s, idx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    }
}

}  // namespace

DataControl::~DataControl() { close(); }

// A negative code takes the connection's latest error, and code 0 adds no SQLite message. Masking
// with 0xff keeps the primary code of an extended one, so a busy variant still counts as busy.
bool DataControl::fail(const char* what, int code)
{
    lastError_ = QString::fromLatin1(what);
    if (code < 0)
        code = db_ ? sqlite3_errcode(db_) : 0;
    lastCode_ = code & 0xff;
    if (db_ && code != 0)
        lastError_ += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_));
    return false;
}

bool DataControl::lastErrorCorrupt() const { return lastCode_ == SQLITE_CORRUPT || lastCode_ == SQLITE_NOTADB; }

bool DataControl::lastErrorBusy() const { return lastCode_ == SQLITE_BUSY || lastCode_ == SQLITE_LOCKED; }

// All cursor state is reset, so a closed control reports end of data and no current row.
void DataControl::close()
{
    endScan();
    sqlite3_finalize(scan_);
    scan_ = nullptr;
    if (db_) {
        // An unfinished transaction is rolled back, never half-kept.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    columns_.clear();
    quotedTable_.clear();
    eof_ = true;
    haveRow_ = false;
    adding_ = false;
    pending_.clear();
}

bool DataControl::setRecordSource(const QString& table)
{
    recordSource_ = table;
    return open();
}

bool DataControl::open()
{
    // openFile can fail with the connection already open, so it is closed again, with the reason
    // kept across that close.
    close();
    if (openFile())
        return true;
    const QString why = lastError_;
    close();  // half-open is not open
    lastError_ = why;
    return false;
}

bool DataControl::openFile()
{
    if (databaseName_.isEmpty())
        return fail("no database file", 0);
    if (recordSource_.isEmpty())
        return fail("no table", 0);
    // A month file replaced by a link would take the entries elsewhere: the
    // file itself is never a link (the folders above it may be), before the
    // open and after it.
    const QByteArray name = QFile::encodeName(databaseName_);
    // The inode and device from before the open must match those after it, so a path swapped
    // between the two checks fails rather than being used.
    struct stat before { };
    const bool existed = ::lstat(name.constData(), &before) == 0;
    if (existed && S_ISLNK(before.st_mode))
        return fail("a symbolic link, not followed", 0);
    // Never create: a missing month file is an error, not an empty log.
    const int rc = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        return fail("open", rc);
    struct stat after { };
    if (!existed || ::lstat(name.constData(), &after) != 0 || S_ISLNK(after.st_mode) || after.st_ino != before.st_ino ||
        after.st_dev != before.st_dev)
        return fail("replaced while being opened", 0);
    sqlite3_busy_timeout(db_, busyWaitMs_);
    // The rollback journal keeps the file whole across a kill; EXTRA also
    // syncs the folder after each commit so a power cut cannot undo it.
    sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);

    QString realName;
    {
        // The stored spelling of the table name is fetched and used for quoting, so a request in
        // another case still opens it.
        Stmt find(db_,
                  QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE"));
        if (!find)
            return fail("schema");
        const QByteArray t = recordSource_.toUtf8();
        sqlite3_bind_text(find.s, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        const int step = sqlite3_step(find.s);
        if (step == SQLITE_DONE)
            return fail("no such table", 0);
        if (step != SQLITE_ROW)
            return fail("schema", step);
        realName = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find.s, 0)));
    }
    {
        // In declaration order, so field position i is column i; the scan's "rowid, *" puts it at
        // result index i + 1.
        Stmt cols(db_, QStringLiteral("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
        if (!cols)
            return fail("columns");
        const QByteArray t = realName.toUtf8();
        sqlite3_bind_text(cols.s, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(cols.s) == SQLITE_ROW)
            columns_ << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(cols.s, 0)));
    }
    if (columns_.isEmpty())
        return fail("no columns", 0);
    quotedTable_ = QuoteIdent(realName);
    return true;
}

void DataControl::endScan()
{
    if (scan_)
        sqlite3_reset(scan_);
    scanLive_ = false;
}

bool DataControl::addNew()
{
    if (!db_)
        return fail("not open", 0);
    // Fields set for an earlier unsaved row are dropped.
    pending_.clear();
    adding_ = true;
    return true;
}

bool DataControl::setField(const QString& column, const QVariant& value)
{
    if (!adding_)
        return fail("no new row", 0);
    int pos = -1;
    // The first column matching regardless of case wins; setting the same column twice keeps the
    // last value.
    for (int i = 0; i < fieldCount() && pos < 0; ++i) {
        if (columns_.at(i).compare(column, Qt::CaseInsensitive) == 0)
            pos = i;
    }
    if (pos < 0)
        return fail("no such column", 0);
    pending_[pos] = value;
    return true;
}

bool DataControl::update()
{
    if (!db_ || !adding_)
        return fail("no new row", 0);
    // The reset leaves scanLive_ false, so a later moveNext resumes after the last rowid seen.
    endScan();
    QString sql = QStringLiteral("INSERT INTO ") + quotedTable_;
    // With no fields set, the row takes every column's default.
    if (pending_.empty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names, marks;
        // The naming loop and the binding loop walk pending_ in the same order, so the i-th ?
        // binds the i-th named column.
        for (const auto& [pos, value] : pending_) {
            names << QuoteIdent(columns_.at(pos));
            marks << QStringLiteral("?");
        }
        sql += QStringLiteral(" (") + names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
               marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    Stmt ins(db_, sql);
    if (!ins)
        return fail("insert");
    int idx = 1;
    for (const auto& [pos, value] : pending_) {
        if (!BindValue(ins.s, idx++, value))
            return fail("bind");
    }
    const int rc = sqlite3_step(ins.s);
    if (rc != SQLITE_DONE)
        return fail("insert", rc);
    // Reached only on success: after a failure the pending row stays, and update can be called
    // again.
    adding_ = false;
    pending_.clear();
    return true;
}

bool DataControl::stepScan()
{
    const int rc = sqlite3_step(scan_);
    if (rc == SQLITE_ROW) {
        // Column 0 is the rowid, kept for resuming the scan and for deleteCurrent.
        rowid_ = sqlite3_column_int64(scan_, 0);
        haveRow_ = true;
        scanLive_ = true;
        eof_ = false;
        return true;
    }
    haveRow_ = false;
    eof_ = true;
    endScan();
    // Running past the last row is not an error: it returns true with end of data set.
    return rc == SQLITE_DONE ? true : fail("read");
}

bool DataControl::moveFirst()
{
    if (!db_)
        return fail("not open", 0);
    endScan();
    if (!scan_) {
        const QByteArray sql = (QStringLiteral("SELECT rowid, * FROM ") + quotedTable_ +
                                QStringLiteral(" WHERE rowid > ?1 ORDER BY rowid"))
                                   .toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &scan_, nullptr) != SQLITE_OK) {
            scan_ = nullptr;
            eof_ = true;
            return fail("read");
        }
    }
    // The smallest int64 makes "rowid > ?1" match every row; the prepared scan is reused by later
    // calls.
    sqlite3_bind_int64(scan_, 1, std::numeric_limits<sqlite3_int64>::min());
    return stepScan();
}

bool DataControl::moveNext()
{
    if (!db_ || !scan_ || eof_)
        return fail("no current row", 0);
    // Any endScan since the last step, from a write or a commit, clears scanLive_.
    if (!scanLive_) {
        // The table changed under the cursor: carry on after the last row seen.
        sqlite3_reset(scan_);
        sqlite3_bind_int64(scan_, 1, rowid_);
    }
    return stepScan();
}

bool DataControl::deleteCurrent()
{
    if (!db_ || !haveRow_)
        return fail("no current row", 0);
    // The row is deleted by its remembered rowid. End of data and rowid_ are left as they were, so
    // moveNext continues with the row after the deleted one.
    endScan();
    Stmt del(db_, QStringLiteral("DELETE FROM ") + quotedTable_ + QStringLiteral(" WHERE rowid = ?1"));
    if (!del)
        return fail("delete");
    sqlite3_bind_int64(del.s, 1, rowid_);
    if (sqlite3_step(del.s) != SQLITE_DONE)
        return fail("delete");
    haveRow_ = false;
    return true;
}

// After a reset the statement holds no column values, so a remembered row alone is not enough.
bool DataControl::hasCurrent() const { return haveRow_ && scanLive_; }

bool DataControl::fieldIsNull(int pos) const
{
    // No current row, or a position out of range, reads as NULL, so the readers below give empty,
    // NaN or 0.
    return !hasCurrent() || pos < 0 || pos >= fieldCount() || sqlite3_column_type(scan_, pos + 1) == SQLITE_NULL;
}

QString DataControl::fieldText(int pos) const
{
    if (fieldIsNull(pos))
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(scan_, pos + 1));
    return QString::fromUtf8(p, sqlite3_column_bytes(scan_, pos + 1));
}

QByteArrayView DataControl::fieldUtf8(int pos) const
{
    if (fieldIsNull(pos))
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(scan_, pos + 1));
    return QByteArrayView(p, sqlite3_column_bytes(scan_, pos + 1));
}

double DataControl::fieldReal(int pos) const
{
    if (fieldIsNull(pos))
        return std::numeric_limits<double>::quiet_NaN();
    return sqlite3_column_double(scan_, pos + 1);
}

int64_t DataControl::fieldInt(int pos) const
{
    if (fieldIsNull(pos))
        return 0;
    return sqlite3_column_int64(scan_, pos + 1);
}

bool DataControl::beginTrans()
{
    if (!db_)
        return fail("not open", 0);
    // IMMEDIATE takes the write lock now, so a busy database shows here, after the busy timeout,
    // rather than at the first insert.
    return sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK ? true : fail("begin");
}

bool DataControl::commitTrans()
{
    if (!db_)
        return fail("not open", 0);
    endScan();
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? true : fail("commit");
}

void DataControl::rollback()
{
    endScan();
    // A ROLLBACK is sent only while a transaction is open, which the autocommit flag being off
    // shows.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace ups
