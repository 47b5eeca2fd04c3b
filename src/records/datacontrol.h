// The connection to one record database file: a current file, a current
// table, a cursor over its rows in the order they were added, and a buffer
// for the row being appended. Table and column names come from the file
// itself and every value is bound, so no text ever becomes SQL.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <map>

struct sqlite3;
struct sqlite3_stmt;

namespace ups {

class DataControl {
public:
    // Every wait happens on the UI thread, between two polls.
    static constexpr int kBusyWaitMs = 20;

    DataControl() = default;
    ~DataControl();
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    // Takes effect at the next re-open.
    void setDatabaseName(const QString& path) { databaseName_ = path; }
    // How long a call waits for a file another connection holds locked;
    // kBusyWaitMs unless set. Takes effect at the next re-open.
    void setBusyWait(int ms) { busyWaitMs_ = ms; }
    const QString& databaseName() const { return databaseName_; }
    const QString& recordSource() const { return recordSource_; }

    // Sets the table and re-opens: the file is opened again (never created)
    // and the table's columns are learnt from it. False when the file or the
    // table cannot be opened. A file that another connection holds locked is
    // waited for (see setBusyWait), then the call fails.
    bool setRecordSource(const QString& table);
    // Releases the file; the names are kept for the next re-open.
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Appending: start a row, set columns by name, then update() writes it.
    // Outside a transaction the row is durably committed when update()
    // returns true. Columns left unset are stored empty (NULL).
    bool addNew();
    bool setField(const QString& column, const QVariant& value);
    bool update();

    // Walking the table in the order rows were added.
    bool moveFirst();
    bool moveNext();
    bool eof() const { return eof_; }
    bool deleteCurrent();

    // Columns of the current row by position; empty / NaN / 0 without a
    // current row or outside the table.
    int fieldCount() const { return static_cast<int>(columns_.size()); }
    bool hasCurrent() const;
    bool fieldIsNull(int pos) const;
    QString fieldText(int pos) const;
    // The column's text as stored, valid until the cursor moves.
    QByteArrayView fieldUtf8(int pos) const;
    double fieldReal(int pos) const;  // NaN for an empty column
    int64_t fieldInt(int pos) const;

    // Groups changes into one all-or-nothing commit.
    bool beginTrans();
    bool commitTrans();
    void rollback();

    const QString& lastError() const { return lastError_; }
    // The last failure found the file damaged or not a database at all, as
    // opposed to a passing one (disk full, locked, cannot open).
    bool lastErrorCorrupt() const;
    // The last failure met the file locked by another connection.
    bool lastErrorBusy() const;

private:
    bool open();
    bool openFile();
    // `code` is the engine's result for the failed call: -1 takes the
    // connection's last one, 0 means the engine did not fail.
    bool fail(const char* what, int code = -1);
    bool stepScan();
    void endScan();

    QString databaseName_;
    int busyWaitMs_ = kBusyWaitMs;
    QString recordSource_;
    sqlite3* db_ = nullptr;
    QStringList columns_;
    QString quotedTable_;
    sqlite3_stmt* scan_ = nullptr;
    bool scanLive_ = false;  // scan_ sits on the current row
    bool eof_ = true;
    bool haveRow_ = false;
    int64_t rowid_ = 0;
    bool adding_ = false;
    std::map<int, QVariant> pending_;  // column position -> value
    QString lastError_;
    int lastCode_ = 0;
};

}  // namespace ups
