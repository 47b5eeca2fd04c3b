// The monthly record database, checked against the files themselves (read
// back with plain SQLite, not through the code under test).
#include "link/status.h"
#include "platform/clock.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ups;

namespace {

QDateTime At(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

// Rows of a query as text, straight from the file.
QList<QStringList> Query(const QString& file, const QString& sql)
{
    QList<QStringList> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file.toStdString();
        return out;
    }
    sqlite3_stmt* st = nullptr;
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
    return rows.isEmpty() ? -1 : rows[0][0].toInt();
}

class Records : public ::testing::Test {
protected:
    test::TempProgramFolder pf;

    void SetUp() override
    {
        QDir().mkpath(pf.file("data"));
        installTemplate();
    }
    void installTemplate() const
    {
        QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
    }
    QString month(int y, int m) const { return pf.file(QStringLiteral("data/ups%1%2.mdb").arg(y).arg(m)); }
    QStringList dataEntries() const { return QDir(pf.file("data")).entryList(QDir::Files, QDir::Name); }
};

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
        EXPECT_EQ(MonthFilePath(c.when.date()), f);
        const auto rows = Query(f, QStringLiteral("SELECT Edate, Etime, event, Eindex FROM EventRecord"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0], (QStringList{c.date, c.time, "UPS Monitor Running!", QString::number(c.when.date().month())}));
    }
    // Six month files and the template; no temporary copies left behind.
    EXPECT_EQ(dataEntries().size(), 7);
}

TEST_F(Records, NewMonthStartsANewFileAndLeavesTheOldOneAlone)
{
    clock::setFixed(At(2007, 5, 31, 23, 59, 58));
    ASSERT_TRUE(LogEvent("may"));
    ASSERT_TRUE(LogData());
    clock::advanceSeconds(4);  // June 1st, 00:00:02
    ASSERT_TRUE(LogEvent("june"));

    EXPECT_EQ(Count(month(2007, 5), "EventRecord"), 1);
    EXPECT_EQ(Count(month(2007, 5), "DataRecord"), 1);
    EXPECT_EQ(Query(month(2007, 6), "SELECT event, Eindex FROM EventRecord"), (QList<QStringList>{{"june", "6"}}));

    // The viewers see only the new month.
    QStringList events, data;
    ASSERT_TRUE(LoadEventLines(events));
    ASSERT_TRUE(LoadDataLines(data));
    EXPECT_EQ(events, QStringList{"2007-6-1     0:00:02     june"});
    EXPECT_TRUE(data.isEmpty());
}

TEST_F(Records, ExistingMonthFileIsReusedNeverOverwritten)
{
    clock::setFixed(At(2007, 5, 3));
    ASSERT_TRUE(LogEvent("first"));
    // Without a template nothing can be copied, so later days must reuse the file.
    QFile::remove(pf.file("data/ups.mdb"));
    clock::advanceSeconds(24 * 3600);
    ASSERT_TRUE(LogEvent("next day"));

    // A fresh start (no day chosen yet) with a template that would replace it.
    installTemplate();
    ResetRecords();
    ASSERT_TRUE(LogEvent("after restart"));
    EXPECT_EQ(Query(month(2007, 5), "SELECT event FROM EventRecord ORDER BY rowid"),
              (QList<QStringList>{{"first"}, {"next day"}, {"after restart"}}));
}

TEST_F(Records, EmptyTextWritesNothingButEmptiesLastEventText)
{
    clock::setFixed(At(2007, 5, 3));
    LastEventText = "old";
    EXPECT_TRUE(LogEvent(QString()));
    EXPECT_TRUE(LastEventText.isEmpty());
    EXPECT_FALSE(DatabaseDate.isValid());  // no file chosen
    EXPECT_FALSE(QFileInfo::exists(month(2007, 5)));

    EXPECT_TRUE(LogEvent("UPS Monitor Exit!"));
    EXPECT_EQ(LastEventText, "UPS Monitor Exit!");
}

TEST_F(Records, MissingTemplateFailsAndIsNotRetriedThatDay)
{
    QFile::remove(pf.file("data/ups.mdb"));
    clock::setFixed(At(2007, 5, 3, 8));
    LastEventText.clear();
    EXPECT_FALSE(LogEvent("lost"));
    EXPECT_EQ(LastEventText, "lost");  // the panel still hears of it
    EXPECT_FALSE(LogData());
    EXPECT_TRUE(dataEntries().isEmpty());

    installTemplate();
    clock::setFixed(At(2007, 5, 3, 23, 59, 59));
    EXPECT_FALSE(LogEvent("same day"));
    EXPECT_FALSE(QFileInfo::exists(month(2007, 5)));

    clock::advanceSeconds(1);
    EXPECT_TRUE(LogEvent("next day"));
    EXPECT_EQ(Query(month(2007, 5), "SELECT event FROM EventRecord"), (QList<QStringList>{{"next day"}}));
}

TEST_F(Records, MissingDataFolderFails)
{
    QDir(pf.file("data")).removeRecursively();
    clock::setFixed(At(2007, 5, 3));
    EXPECT_FALSE(LogEvent("x"));
    EXPECT_FALSE(LogData());
    EXPECT_FALSE(QFileInfo::exists(pf.file("data")));
}

TEST_F(Records, CorruptMonthFileFailsEveryOperationWithoutCrashing)
{
    pf.writeFile("data/ups20075.mdb", QByteArray(8192, 'x'));
    clock::setFixed(At(2007, 5, 3));
    EXPECT_FALSE(LogEvent("x"));
    EXPECT_FALSE(LogData());
    EXPECT_FALSE(ClearEventRecords());
    QStringList lines{"stale"};
    EXPECT_FALSE(LoadEventLines(lines));
    EXPECT_TRUE(lines.isEmpty());
    QFile f(month(2007, 5));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));  // left exactly as found
}

TEST_F(Records, ReadingsAreStoredInTheirColumnsAndReadBackBitForBit)
{
    clock::setFixed(At(2004, 9, 6, 17, 53, 20));
    const float values[6] = {223.9f, 0.1f, std::numeric_limits<float>::denorm_min(), -40.25f,
                             std::numeric_limits<float>::max(), 1.0f / 3.0f};
    UpsStatus.InVolt = values[0];
    UpsStatus.OutVolt = values[1];
    UpsStatus.Frequency = values[2];
    UpsStatus.LoadPct = values[3];
    UpsStatus.BattVolt = values[4];
    UpsStatus.Temperature = values[5];
    ASSERT_TRUE(LogData());

    const auto raw = Query(month(2004, 9), "SELECT Ddate, Dtime, typeof(invol), typeof(Temp) FROM DataRecord");
    EXPECT_EQ(raw, (QList<QStringList>{{"2004-09-06", "17:53:20", "real", "real"}}));

    std::vector<DataRow> rows;
    ASSERT_TRUE(ReadDataRows(rows));
    ASSERT_EQ(rows.size(), 1u);
    const float got[6] = {rows[0].invol, rows[0].outvol, rows[0].freq, rows[0].load, rows[0].battery, rows[0].temp};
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
    const QString expected = QStringLiteral("2004-9-6      17:53:20      223.9         221.6         50            "
                                            "0             13.7          32.3          ");
    EXPECT_EQ(DataLine(r), expected);
    EXPECT_EQ(DataLine(r).size(), 112);
    r.invol = 1234567.f;
    r.outvol = 0.000125f;
    EXPECT_TRUE(DataLine(r).startsWith("2004-9-6      17:53:20      1234567       0.000125      "));

    clock::setFixed(At(2007, 5, 18, 10, 0, 1));
    for (const char* t : {"one", "two", "three"}) {
        ASSERT_TRUE(LogEvent(t));
        clock::advanceSeconds(4);
    }
    QStringList lines;
    ASSERT_TRUE(LoadEventLines(lines));
    EXPECT_EQ(lines, (QStringList{"2007-5-18     10:00:09     three", "2007-5-18     10:00:05     two",
                                  "2007-5-18     10:00:01     one"}));
}

TEST_F(Records, TextIsStoredVerbatimNeverRunAsSql)
{
    clock::setFixed(At(2007, 5, 3));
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
    EXPECT_TRUE(ClearEventRecords());  // empty table: nothing to do, no failure
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LogEvent(QStringLiteral("e%1").arg(i)));
        ASSERT_TRUE(LogData());
    }
    const QString f = month(2007, 5);
    ASSERT_TRUE(ClearEventRecords());
    EXPECT_EQ(Count(f, "EventRecord"), 0);
    EXPECT_EQ(Count(f, "DataRecord"), 3);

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
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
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
    EXPECT_GE(Count(f, "DataRecord"), acked);
    // And the monitor carries on with the same file.
    ASSERT_TRUE(LogEvent("after"));
    EXPECT_EQ(Count(f, "EventRecord"), 3);
}

}  // namespace
