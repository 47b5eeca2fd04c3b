// The monthly record database, checked against the files themselves (read
// back with plain SQLite, not through the code under test).
#include "platform/clock.h"
#include "platform/trouble.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ups;

namespace {

// The hour defaults to noon, so cases that only care about the day stay well away from midnight
// and month boundaries.
QDateTime At(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Rows of a query as text, straight from the file.
QList<QStringList> Query(const QString& file, const QString& sql)
{
    QList<QStringList> out;
    sqlite3* db = nullptr;
    // The file is opened without SQLITE_OPEN_CREATE, so a missing month file counts as a failure
    // instead of quietly becoming a new empty database. SQLite can hand back a handle even when
    // the open fails, so it is closed before returning no rows.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file.toStdString();
        return out;
    }
    sqlite3_stmt* st = nullptr;
    // If the prepare fails, st stays null, the loop below is skipped and the caller gets no rows.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        out << row;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

int Count(const QString& file, const QString& table)
{
    const auto rows = Query(file, QStringLiteral("SELECT count(*) FROM ") + table);
    // A query that returns nothing (the file cannot be opened or the table is missing) gives -1,
    // so that case never looks like an empty table's 0.
    return rows.isEmpty() ? -1 : rows[0][0].toInt();
}

// Each test gets its own program folder whose data folder starts with only the template ups.mdb.
// Messages meant for standard error are collected in said, so tests can count them.
class Records : public ::testing::Test {
protected:
    test::TempProgramFolder pf;
    QStringList said;  // lines for standard error

    void SetUp() override
    {
        QDir().mkpath(pf.file("data"));
        installTemplate();
        trouble::CaptureTo(&said);
    }
    // Capture is switched off before said is destroyed with the fixture, so nothing is written
    // into a dead list.
    void TearDown() override { trouble::CaptureTo(nullptr); }
    // QFile::copy does not overwrite an existing target, so calling this again only restores a
    // template that was removed.
    void installTemplate() const { QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb")); }
    // Year and month are joined without padding: 2007 and 5 give ups20075.mdb, 2007 and 10 give
    // ups200710.mdb.
    QString month(int y, int m) const { return pf.file(QStringLiteral("data/ups%1%2.mdb").arg(y).arg(m)); }
    // Only plain files are listed, sorted by name, so comparisons against expected lists do not
    // depend on directory order.
    QStringList dataEntries() const { return QDir(pf.file("data")).entryList(QDir::Files, QDir::Name); }
};

// The cases cover one-digit and two-digit months and the extreme times 00:00:00 and 23:59:59. Each
// month gets its own file holding exactly one row, and Eindex carries the month number.
TEST_F(Records, MonthFileIsNamedWithoutLeadingZeroAndStampedWithItsMonth)
{
    struct Case {
        QDateTime when;
        const char* file;
        const char* date;
        const char* time;
    } cases[] = {
        {At(2007, 1, 1, 0, 0, 0), "ups20071.mdb", "2007-01-01", "00:00:00"},
        {At(2007, 5, 18, 14, 3, 7), "ups20075.mdb", "2007-05-18", "14:03:07"},
        {At(2007, 9, 30, 9, 5, 3), "ups20079.mdb", "2007-09-30", "09:05:03"},
        {At(2007, 10, 1, 23, 59, 59), "ups200710.mdb", "2007-10-01", "23:59:59"},
        {At(2007, 11, 2), "ups200711.mdb", "2007-11-02", "12:00:00"},
        {At(2007, 12, 31), "ups200712.mdb", "2007-12-31", "12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clock::setFixed(c.when);
        ASSERT_TRUE(LogEvent(QStringLiteral("UPS Monitor Running!")));
        const QString f = pf.file(QStringLiteral("data/") + QLatin1String(c.file));
        ASSERT_TRUE(QFileInfo::exists(f));
        // The path the library reports for a date must match the file that logging actually made.
        EXPECT_EQ(MonthFilePath(c.when.date()), f);
        const auto rows = Query(f, QStringLiteral("SELECT Edate, Etime, event, Eindex FROM EventRecord"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0],
                  (QStringList{c.date, c.time, "UPS Monitor Running!", QString::number(c.when.date().month())}));
    }
    // Six month files and the template; no temporary copies left behind.
    EXPECT_EQ(dataEntries().size(), 7);
}

TEST_F(Records, NewMonthStartsANewFileAndLeavesTheOldOneAlone)
{
    // The clock starts two seconds before the end of May. Adding 4 seconds moves it to June 1st at
    // 00:00:02, so the third call crosses the month.
    clock::setFixed(At(2007, 5, 31, 23, 59, 58));
    ASSERT_TRUE(LogEvent("may"));
    ASSERT_TRUE(LogData());
    clock::advanceSeconds(4);  // June 1st, 00:00:02
    ASSERT_TRUE(LogEvent("june"));

    // May's file keeps exactly the event and the readings row written before midnight.
    EXPECT_EQ(Count(month(2007, 5), "EventRecord"), 1);
    EXPECT_EQ(Count(month(2007, 5), "DataRecord"), 1);
    EXPECT_EQ(Query(month(2007, 6), "SELECT event, Eindex FROM EventRecord"), (QList<QStringList>{{"june", "6"}}));

    // The viewers see only the new month.
    QStringList events, data;
    ASSERT_TRUE(LoadEventLines(events));
    ASSERT_TRUE(LoadDataLines(data));
    // Viewer lines join date, time and text with five spaces between each.
    EXPECT_EQ(events, QStringList{"2007-06-01     00:00:02     june"});
    EXPECT_TRUE(data.isEmpty());
}

TEST_F(Records, ExistingMonthFileIsReusedNeverOverwritten)
{
    clock::setFixed(At(2007, 5, 3));
    ASSERT_TRUE(LogEvent("first"));
    // Without a template nothing can be copied, so later days must reuse the file.
    QFile::remove(pf.file("data/ups.mdb"));
    // The clock moves one day ahead to May 4th, still in May, so the same month file must take the
    // entry without copying.
    clock::advanceSeconds(24 * 3600);
    ASSERT_TRUE(LogEvent("next day"));

    // A fresh start (no day chosen yet) with a template that would replace it.
    installTemplate();
    const RecordsState restarted;
    ASSERT_TRUE(LogEvent("after restart"));
    // All three rows in rowid order show that the first file was never replaced by a template
    // copy.
    EXPECT_EQ(Query(month(2007, 5), "SELECT event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"first"}, {"next day"}, {"after restart"}}));
}

// An empty text clears the panel's last event, but it does not choose or create a month file.
TEST_F(Records, EmptyTextWritesNothingButEmptiesLastEventText)
{
    clock::setFixed(At(2007, 5, 3));
    NoteEventForPanel("old");
    EXPECT_TRUE(LogEvent(QString()));
    EXPECT_TRUE(LastEventText().isEmpty());
    EXPECT_FALSE(MonthFileDay().isValid());  // no file chosen
    EXPECT_FALSE(QFileInfo::exists(month(2007, 5)));

    // A real text after that becomes the panel's last event again.
    EXPECT_TRUE(LogEvent("UPS Monitor Exit!"));
    EXPECT_EQ(LastEventText(), "UPS Monitor Exit!");
}

TEST_F(Records, FailedCreationIsTriedAgainByTheRetryAndEntriesKeepTheirTime)
{
    // With no template, the May file cannot be created at 08:00:00, so both the event and the
    // readings row are held, one of each.
    QFile::remove(pf.file("data/ups.mdb"));
    clock::setFixed(At(2007, 5, 3, 8));
    ClearLastEventText();
    EXPECT_FALSE(LogEvent("lost"));
    EXPECT_EQ(LastEventText(), "lost");  // the panel still hears of it
    EXPECT_FALSE(LogData());
    EXPECT_TRUE(dataEntries().isEmpty());
    EXPECT_TRUE(RecordsFailing());
    EXPECT_EQ(HeldEventCount(), 1);
    EXPECT_EQ(HeldDataCount(), 1);

    // Tries within half a minute of the failure do not copy again.
    installTemplate();
    // At 08:00:11, eleven seconds after the failure, a new event joins the hold even though the
    // template is back, and the retry makes no copy yet.
    clock::advanceSeconds(11);
    EXPECT_FALSE(LogEvent("soon after"));
    RetryHeldEntries();
    EXPECT_FALSE(QFileInfo::exists(month(2007, 5)));

    // At 08:00:30 half a minute has passed, so this retry creates the file and writes the held
    // rows.
    clock::advanceSeconds(19);
    RetryHeldEntries();
    EXPECT_FALSE(RecordsFailing());
    EXPECT_EQ(HeldEventCount(), 0);
    EXPECT_EQ(HeldDataCount(), 0);
    // Held rows keep the time they were logged: the event at 08:00:00 and 08:00:11, the held
    // reading at 08:00:00, and this new reading at 08:00:30.
    EXPECT_TRUE(LogData());
    EXPECT_EQ(Query(month(2007, 5), "SELECT Etime, event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"08:00:00", "lost"}, {"08:00:11", "soon after"}}));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Dtime FROM DataRecord ORDER BY rowid"),
              (QList<QStringList>{{"08:00:00"}, {"08:00:30"}}));

    // Said once when it started and once when it ended.
    ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("cannot create") && said[0].contains("ups20075.mdb")) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains("created")) << said[1].toStdString();
}

// The held event keeps May 31st and month 5 even though the retry runs at 00:00:50 on June 1st, 60
// seconds later and well past the half-minute wait. The next event goes to June's own file.
TEST_F(Records, EventHeldOverMidnightGoesToItsOwnDayAndMonth)
{
    QFile::remove(pf.file("data/ups.mdb"));
    clock::setFixed(At(2007, 5, 31, 23, 59, 50));
    EXPECT_FALSE(LogEvent("may"));
    installTemplate();
    clock::advanceSeconds(60);
    RetryHeldEntries();
    EXPECT_TRUE(LogEvent("june"));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Edate, Etime, event, Eindex FROM EventRecord"),
              (QList<QStringList>{{"2007-05-31", "23:59:50", "may", "5"}}));
    EXPECT_EQ(Query(month(2007, 6), "SELECT Edate, Etime, event, Eindex FROM EventRecord"),
              (QList<QStringList>{{"2007-06-01", "00:00:50", "june", "6"}}));
}

TEST_F(Records, HeldEntriesAreBoundedAndSaidAtExit)
{
    // The template is never restored, so every later try fails and only the messages checked below
    // are added.
    QFile::remove(pf.file("data/ups.mdb"));
    clock::setFixed(At(2007, 5, 3, 8));
    // 101 events against a bound of 100: e0, the oldest, is dropped to make room for e100.
    for (int i = 0; i < 101; ++i)
        LogEvent(QStringLiteral("e%1").arg(i));
    // 1442 readings are logged one second apart, from 08:00:01 to 08:24:02, against a bound of
    // 1440.
    for (int i = 0; i < 1442; ++i) {
        clock::advanceSeconds(1);
        LogData();
    }
    EXPECT_EQ(HeldEventCount(), 100);
    EXPECT_EQ(HeldDataCount(), 1440);
    // said[0] is the creation failure, said[1] the dropped e0, and said[2] the single notice that
    // readings are being dropped.
    ASSERT_EQ(said.size(), 3) << said.join('\n').toStdString();
    EXPECT_EQ(said[1], "logs: event not written: 2007-05-03 08:00:00 e0");         // made room for e100
    EXPECT_TRUE(said[2].contains("oldest are dropped")) << said[2].toStdString();  // once, not per row
    said.clear();
    // At exit each of the 100 held events gets its own line (e1 to e100). All held readings are
    // summed up in one line, making 101 lines, and both holds end empty.
    ReportHeldEvents();
    EXPECT_EQ(HeldEventCount(), 0);
    EXPECT_EQ(HeldDataCount(), 0);
    ASSERT_EQ(said.size(), 101);
    EXPECT_EQ(said.front(), "logs: event not written: 2007-05-03 08:00:00 e1");
    // The two oldest rows (08:00:01 and :02) made room.
    EXPECT_EQ(said.back(),
              "logs: 1440 readings rows not written, taken from 2007-05-03 08:00:03 to 2007-05-03 08:24:02");
}

// Another process's exclusive transaction on a file, while this lives.
struct ExclusiveLock {
    // The connection is opened in this process but is separate from the one under test. BEGIN
    // EXCLUSIVE keeps every other connection from reading or writing the file until COMMIT.
    sqlite3* db = nullptr;
    explicit ExclusiveLock(const QString& file)
    {
        sqlite3_open(QFile::encodeName(file).constData(), &db);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // After the first call db is null, and sqlite3_close of null does nothing, so calling this
    // again, or from the destructor, is harmless.
    void release()
    {
        if (db)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    // The lock is dropped even when an assertion ends the test early.
    ~ExclusiveLock() { release(); }
};

TEST_F(Records, LockedMonthFileHoldsEntriesInOrderUntilItIsFree)
{
    // Timeline: "before" is written at 08:00:00. Under the lock, "fails" at :01, then the reading
    // and "returns" at :02, are all held. The retry at :04 still finds the file locked.
    clock::setFixed(At(2007, 5, 3, 8));
    ASSERT_TRUE(LogEvent("before"));
    ExclusiveLock lock(month(2007, 5));
    clock::advanceSeconds(1);
    EXPECT_FALSE(LogEvent("fails"));  // tried: the file is busy
    clock::advanceSeconds(1);
    EXPECT_FALSE(LogData());  // joins the hold
    // Once something is held, later entries join the hold instead of being written ahead of it, so
    // rowid order follows time order.
    EXPECT_FALSE(LogEvent("returns"));
    EXPECT_EQ(HeldEventCount(), 2);
    EXPECT_EQ(HeldDataCount(), 1);
    EXPECT_TRUE(RecordsFailing());
    clock::advanceSeconds(2);
    RetryHeldEntries();  // still locked: nothing written, nothing lost
    EXPECT_EQ(HeldEventCount(), 2);

    lock.release();
    clock::advanceSeconds(1);
    EXPECT_FALSE(LogEvent("freed"));  // joins the hold
    RetryHeldEntries();               // not due: the last try was a second ago
    EXPECT_EQ(HeldEventCount(), 3);
    clock::advanceSeconds(1);
    // At 08:00:06, two seconds after the last try, the retry is due and writes the three held
    // events and the reading in order.
    RetryHeldEntries();
    EXPECT_EQ(HeldEventCount(), 0);
    EXPECT_EQ(HeldDataCount(), 0);
    EXPECT_FALSE(RecordsFailing());
    EXPECT_TRUE(LogEvent("after"));  // nothing held: written at once
    EXPECT_EQ(Query(month(2007, 5), "SELECT Etime, event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"08:00:00", "before"},
                                  {"08:00:01", "fails"},
                                  {"08:00:02", "returns"},
                                  {"08:00:05", "freed"},
                                  {"08:00:06", "after"}}));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Dtime FROM DataRecord"), (QList<QStringList>{{"08:00:02"}}));
    // One message when the lock was first met and one when the held rows were written, none per
    // entry.
    ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("locked")) << said[0].toStdString();
}

// Writes past `bytes` fail, as on a full disk, while this lives. The tests
// run as root, for whom a full or read-only folder is hard to come by.
struct FileSizeLimit {
    // The limits in force before are kept here and put back by the destructor.
    rlimit old{};
    // A bytes of 0 makes any write that would grow a file fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};

TEST_F(Records, FullDiskHoldsEventsUntilThereIsRoomAgain)
{
    // Timeline: at 00:00:00 and :01 no month file can be made, so both entries are held. The retry
    // at :31, thirty seconds on, writes them, and the reading at :31 goes straight in.
    clock::setFixed(At(2007, 5, 3, 0, 0, 0));
    {
        FileSizeLimit full(0);
        EXPECT_FALSE(LogEvent("day's first"));  // no month file can be made
        clock::advanceSeconds(1);
        EXPECT_FALSE(LogData());
    }
    // The failed creation must leave no partial or temporary file beside the template.
    EXPECT_TRUE(dataEntries() == QStringList{"ups.mdb"}) << dataEntries().join(' ').toStdString();
    clock::advanceSeconds(30);
    RetryHeldEntries();
    EXPECT_TRUE(LogData());
    {
        // The month file now exists, so the event at 00:00:32 fails only because its row cannot be
        // added, and it is held.
        FileSizeLimit full(0);
        clock::advanceSeconds(1);
        EXPECT_FALSE(LogEvent("mid-day"));  // the file is there; the row does not fit
        EXPECT_TRUE(RecordsFailing());
    }
    clock::advanceSeconds(5);
    // At 00:00:37, five seconds later and with the limit lifted, the retry writes "mid-day" before
    // "later" goes in.
    RetryHeldEntries();
    EXPECT_TRUE(LogEvent("later"));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Etime, event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"00:00:00", "day's first"}, {"00:00:32", "mid-day"}, {"00:00:37", "later"}}));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Dtime FROM DataRecord ORDER BY rowid"),
              (QList<QStringList>{{"00:00:01"}, {"00:00:31"}}));
    // The failed writes must leave the database file sound.
    EXPECT_EQ(Query(month(2007, 5), "PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
    // The four messages are, in order: create failed, created, write failed, held rows written.
    ASSERT_EQ(said.size(), 4) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("cannot create"));
    EXPECT_TRUE(said[1].contains("created"));
    EXPECT_TRUE(said[2].contains("cannot write"));
    EXPECT_TRUE(said[3].contains("written to"));
}

TEST_F(Records, MonthFileDeletedWhileRunningIsCreatedAgainByTheNextEntry)
{
    // A deleted month file is created again from the template with no message. "before" is lost
    // with it, so only "after" remains among the events.
    clock::setFixed(At(2007, 5, 3, 8));
    ASSERT_TRUE(LogEvent("before"));
    ASSERT_TRUE(QFile::remove(month(2007, 5)));
    clock::advanceSeconds(1);
    EXPECT_TRUE(LogData());
    clock::advanceSeconds(1);
    EXPECT_TRUE(LogEvent("after"));
    EXPECT_EQ(Query(month(2007, 5), "SELECT Etime, event FROM EventRecord"),
              (QList<QStringList>{{"08:00:02", "after"}}));
    EXPECT_EQ(Count(month(2007, 5), "DataRecord"), 1);
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(Records, MissingDataFolderFails)
{
    // Without the data folder both kinds of entry fail, and the folder is not created.
    QDir(pf.file("data")).removeRecursively();
    clock::setFixed(At(2007, 5, 3));
    EXPECT_FALSE(LogEvent("x"));
    EXPECT_FALSE(LogData());
    EXPECT_FALSE(QFileInfo::exists(pf.file("data")));
}

// What may sit where the month file should be. A file the database engine
// finds damaged (or an empty one) is kept under another name and a fresh file
// takes the entry; anything else is left alone, reported, and tried again by
// each entry until it is gone. A link is never followed, even to a database
// of the same layout: the entries would land outside the logs.
TEST_F(Records, UnusableMonthFiles)
{
    // f is the May 2007 month file. outside is a template copy outside the data folder, used as
    // the link target; its empty tables at the end show nothing was written through the link.
    const QString f = pf.file("data/ups20075.mdb");
    const QString outside = pf.file("elsewhere.mdb");
    QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), outside);
    std::optional<RecordsState> fresh;  // a fresh start for each case
    // A month file with one row, and its EventRecord table's first page.
    const auto logged = [&] {
        clock::setFixed(At(2007, 5, 1));
        EXPECT_TRUE(LogEvent("older"));
        fresh.emplace();
        const auto page = Query(f, "SELECT rootpage FROM sqlite_master WHERE name = 'EventRecord'");
        const auto size = Query(f, "PRAGMA page_size");
        return page.isEmpty() || size.isEmpty() ? -1 : (page[0][0].toInt() - 1) * size[0][0].toInt();
    };
    // This overwrites bytes in place at a given offset without changing the file's length.
    const auto overwrite = [&](qint64 at, const QByteArray& bytes) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool setAside;
    } cases[] = {
        {"not a database", [&] { pf.writeFile("data/ups20075.mdb", QByteArray(8192, 'x')); }, true},
        {"damaged header",
         [&] {
             logged();
             overwrite(0, QByteArray(16, '\0'));
         },
         true},
        {"zero length", [&] { pf.writeFile("data/ups20075.mdb", QByteArray()); }, true},
        // The readings table still works; the events table does not.
        {"damaged table", [&] { overwrite(logged(), QByteArray(64, '\xff')); }, true},
        {"a folder", [&] { QDir().mkpath(f + "/inside"); }, false},
        {"another database",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open(QFile::encodeName(f).constData(), &db);
             sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         false},
        {"a link to a log outside", [&] { ASSERT_TRUE(QFile::link(outside, f)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a data folder holding only the template, with a fresh state.
        QDir(pf.file("data")).removeRecursively();
        QDir().mkpath(pf.file("data"));
        installTemplate();
        fresh.emplace();
        c.make();
        const QStringList before = dataEntries();
        // The bytes found are saved before logging, so the set-aside copy can be compared with
        // them.
        QByteArray content;
        if (QFile in(f); in.open(QIODevice::ReadOnly))
            content = in.readAll();
        said.clear();

        clock::setFixed(At(2007, 5, 3, 12, 0, 0));
        QStringList lines{"stale"};
        // Reading must fail without setting anything aside or creating files.
        EXPECT_FALSE(LoadEventLines(lines));  // reading changes nothing
        EXPECT_EQ(dataEntries(), before);

        const bool first = LogEvent("first");
        EXPECT_EQ(first, c.setAside);
        EXPECT_EQ(RecordsFailing(), !c.setAside);
        ASSERT_EQ(said.size(), 1);
        if (c.setAside) {
            // The new name is the path plus ".corrupt-" and the clock as yyyyMMdd-hhmmss, here
            // 2007-05-03 12:00:00 giving .corrupt-20070503-120000.
            const QString aside = f + ".corrupt-20070503-120000";
            EXPECT_TRUE(said[0].contains("kept as") && said[0].contains(aside)) << said[0].toStdString();
            QFile kept(aside);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), content);  // kept exactly as found
            EXPECT_EQ(Query(f, "SELECT event FROM EventRecord"), (QList<QStringList>{{"first"}}));
            ASSERT_TRUE(LoadEventLines(lines));
            EXPECT_EQ(lines.size(), 1);
            continue;
        }
        // In the cases left alone, the event at 12:00:00 is held and "cannot open" is reported
        // once. The reading at 12:00:01 is held as well, with no new message and no new file.
        EXPECT_TRUE(said[0].contains("cannot open")) << said[0].toStdString();
        clock::advanceSeconds(1);
        EXPECT_FALSE(LogData());
        EXPECT_EQ(said.size(), 1);  // said once, not with every entry
        EXPECT_EQ(dataEntries(), before);

        // Once it is out of the way, the retry writes what was held.
        QFileInfo(f).isDir() ? QDir(f).removeRecursively() : QFile::remove(f);
        // At 12:00:02 the retry writes the held rows into a new file. "second" follows "first" at
        // 12:00:02, and said ends with the open failure and the recovery.
        clock::advanceSeconds(1);
        RetryHeldEntries();
        EXPECT_EQ(HeldDataCount(), 0);
        EXPECT_TRUE(LogEvent("second"));
        EXPECT_FALSE(RecordsFailing());
        EXPECT_EQ(Query(f, "SELECT Etime, event FROM EventRecord ORDER BY rowid"),
                  (QList<QStringList>{{"12:00:00", "first"}, {"12:00:02", "second"}}));
        EXPECT_EQ(said.size(), 2);
    }
    EXPECT_EQ(Count(outside, "EventRecord"), 0);
    EXPECT_EQ(Count(outside, "DataRecord"), 0);
}

TEST_F(Records, ReadingsAreStoredInTheirColumnsAndReadBackBitForBit)
{
    clock::setFixed(At(2004, 9, 6, 17, 53, 20));
    // The values include a denormal, the largest float, a negative number and 1/3, which no short
    // decimal can represent.
    const float values[6] = {
        223.9f,     0.1f, std::numeric_limits<float>::denorm_min(), -40.25f, std::numeric_limits<float>::max(),
        1.0f / 3.0f};
    ASSERT_TRUE(LogData({values[0], values[1], values[2], values[3], values[4], values[5]}));

    const auto raw = Query(month(2004, 9), "SELECT Ddate, Dtime, typeof(invol), typeof(Temp) FROM DataRecord");
    // typeof shows that the readings are stored as REAL, not as text.
    EXPECT_EQ(raw, (QList<QStringList>{{"2004-09-06", "17:53:20", "real", "real"}}));

    std::vector<DataRow> rows;
    ASSERT_TRUE(ReadDataRows(rows));
    ASSERT_EQ(rows.size(), 1u);
    const float got[6] = {rows[0].invol, rows[0].outvol, rows[0].freq, rows[0].load, rows[0].battery, rows[0].temp};
    // memcmp compares bit patterns, so any rounding on the way through the database would fail
    // here.
    EXPECT_EQ(std::memcmp(got, values, sizeof values), 0);
    EXPECT_EQ(rows[0].date, QDate(2004, 9, 6));
    EXPECT_EQ(rows[0].time, QTime(17, 53, 20));
}

TEST_F(Records, ViewerLinesHaveTheirFixedFormsNewestFirst)
{
    DataRow r;
    r.date = QDate(2004, 9, 6);
    r.time = QTime(17, 53, 20);
    r.invol = 223.9f;
    r.outvol = 221.6f;
    r.freq = 50;
    r.load = 0;
    r.battery = 13.7f;
    r.temp = 32.3f;
    // Columns are fixed at 14 characters: the date and 4 spaces, the time and 6 spaces, then six
    // values each padded to 14. That gives 14 * 8 = 112 characters.
    const QString expected = QStringLiteral("2004-09-06    17:53:20      223.9         221.6         50            "
                                            "0             13.7          32.3          ");
    EXPECT_EQ(DataLine(r), expected);
    EXPECT_EQ(DataLine(r).size(), 112);
    // Large and small values are printed in plain decimal, with no exponent.
    r.invol = 1234567.f;
    r.outvol = 0.000125f;
    EXPECT_TRUE(DataLine(r).startsWith("2004-09-06    17:53:20      1234567       0.000125      "));

    // The events are logged at 10:00:01, :05 and :09 and must come back with the newest first.
    clock::setFixed(At(2007, 5, 18, 10, 0, 1));
    for (const char* t : {"one", "two", "three"}) {
        ASSERT_TRUE(LogEvent(t));
        clock::advanceSeconds(4);
    }
    QStringList lines;
    ASSERT_TRUE(LoadEventLines(lines));
    EXPECT_EQ(lines, (QStringList{"2007-05-18     10:00:09     three", "2007-05-18     10:00:05     two",
                                  "2007-05-18     10:00:01     one"}));
}

TEST_F(Records, TextIsStoredVerbatimNeverRunAsSql)
{
    clock::setFixed(At(2007, 5, 3));
    // The texts include SQL syntax, non-ASCII characters, quotes and a 300-character string. Each
    // must come back unchanged, in the order logged, with month 5.
    const QStringList texts{"x'); DROP TABLE EventRecord; --", "UPS监控运行!", "a \"quoted\" ; text",
                            QString(300, QLatin1Char('L'))};
    for (const QString& t : texts)
        ASSERT_TRUE(LogEvent(t));
    std::vector<EventRow> rows;
    ASSERT_TRUE(ReadEventRows(rows));
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].text, texts[i]);
        EXPECT_EQ(rows[i].month, 5);
    }
}

TEST_F(Records, ClearsRemoveOnlyTheirOwnTable)
{
    clock::setFixed(At(2007, 5, 3));
    // This runs before any entry has been logged.
    EXPECT_TRUE(ClearEventRecords());  // empty table: nothing to do, no failure
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LogEvent(QStringLiteral("e%1").arg(i)));
        ASSERT_TRUE(LogData());
    }
    const QString f = month(2007, 5);
    // Clearing events leaves all three readings in place.
    ASSERT_TRUE(ClearEventRecords());
    EXPECT_EQ(Count(f, "EventRecord"), 0);
    EXPECT_EQ(Count(f, "DataRecord"), 3);

    // Clearing readings then leaves the one event logged after the first clear.
    ASSERT_TRUE(LogEvent("after clear"));
    ASSERT_TRUE(ClearDataRecords());
    EXPECT_EQ(Count(f, "DataRecord"), 0);
    EXPECT_EQ(Query(f, "SELECT event FROM EventRecord"), (QList<QStringList>{{"after clear"}}));
    EXPECT_EQ(Query(f, "PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
}

// A logger killed at any moment keeps every row it reported written, and
// the file stays sound.
TEST_F(Records, RowsSurviveAKillRightAfterTheyAreLogged)
{
    clock::setFixed(At(2007, 5, 3));
    ASSERT_TRUE(LogEvent("earlier"));  // the file exists before the child starts
    // The child reports on the pipe: 'E' after the event, 'D' after each reading written, and 'F'
    // before stopping on a failure.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child process logs through its own copy of the library state, including the fixed clock.
    // It leaves with _exit, so the test framework's exit handlers never run in the child.
    if (pid == 0) {
        ::close(fds[0]);
        char ok = LogEvent("logged before the kill") ? 'E' : 'F';
        if (::write(fds[1], &ok, 1) != 1 || ok == 'F')
            ::_exit(1);
        // Keep appending so the kill lands in the middle of some write.
        for (int i = 0; i < 100000; ++i) {
            ok = LogData() ? 'D' : 'F';
            if (::write(fds[1], &ok, 1) != 1 || ok == 'F')
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reaper kills and waits for the child even when an assertion leaves the test early.
    struct Reaper {
        pid_t pid;
        void reap()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~Reaper() { reap(); }
    } reaper{pid};

    int acked = 0;
    bool eventAcked = false;
    // The parent waits for 25 acknowledged readings, giving up on any single byte after 30
    // seconds.
    while (acked < 25) {
        pollfd p{fds[0], POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 30000), 0) << "child stopped answering";
        char c = 0;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ASSERT_NE(c, 'F');
        if (c == 'E')
            eventAcked = true;
        else
            ++acked;
    }
    // With the child dead and the parent's write end closed, the loop below drains what is still
    // in the pipe and stops at end of file.
    reaper.reap();
    // Rows acknowledged while we were killing it count too.
    char c;
    while (::read(fds[0], &c, 1) == 1)
        acked += (c == 'D');
    ::close(fds[0]);

    ASSERT_TRUE(eventAcked);
    const QString f = month(2007, 5);
    EXPECT_EQ(Query(f, "PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
    EXPECT_EQ(Query(f, "SELECT event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"earlier"}, {"logged before the kill"}}));
    // At least as many readings as were acknowledged must be present. More are allowed, since a
    // row can be committed before its 'D' is sent.
    EXPECT_GE(Count(f, "DataRecord"), acked);
    // And the monitor carries on with the same file.
    ASSERT_TRUE(LogEvent("after"));
    // The three events are "earlier", "logged before the kill" and "after".
    EXPECT_EQ(Count(f, "EventRecord"), 3);
}

}  // namespace
