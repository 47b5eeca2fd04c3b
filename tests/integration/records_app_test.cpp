// The real monitor on a simulated UPS leaves its log in the month file,
// read back with the sqlite3 command-line tool.
#include "config/loadconfig.h"
#include "link/status.h"
#include "platform/ini.h"
#include "protect/events.h"
#include "support/configaid.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTime>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace ups;

namespace {

// Runs a query with the sqlite3 tool; one output line per row, columns
// separated by '|'.
QStringList Sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString MonthFileIn(const test::TempProgramFolder& pf, const QDate& d)
{
    return pf.file(QStringLiteral("data/ups%1%2.mdb").arg(d.year()).arg(d.month()));
}

// The real monitor on a simulated "ON LINE" unit, a readings row every 3 s.
class RecordsApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "needs the sqlite3 tool";
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(UPS_TOOLS_DIR "/upssim/upssim")));
        pf.copyBuiltProgram();
        ASSERT_TRUE(QFileInfo::exists(pf.file("data/ups.mdb")));
        const QString tty = runtime.file(QStringLiteral("ups-tty"));
        sim = std::make_unique<test::SimProcess>(QStringLiteral("ON LINE"), tty, pf.file(QStringLiteral("sim.out")));
        ASSERT_TRUE(sim->ready(60000)) << sim->out().toStdString();

        pf.setConfig("Language", "English");
        pf.setConfig("UPS Model", "ON LINE");
        pf.setConfig("Communications Port", "COM1");
        pf.setConfig("Record UPS Data", "0.05 Minutes");  // a row every few seconds
        ini::Write(pf.file("Power.INI"), "Ports", "COM1", tty);

        startDay = QDate::currentDate();
        app = std::make_unique<test::AppProcess>(pf.path());
        app->setEnv("XDG_RUNTIME_DIR", runtime.path());
        ASSERT_TRUE(app->start());
    }

    // This month's file (last month's, if the month turned during the run).
    QString monthFile() const
    {
        const QString now = MonthFileIn(pf, QDate::currentDate());
        return QFileInfo::exists(now) ? now : MonthFileIn(pf, startDay);
    }

    // Waits for at least `n` readings rows that carry the simulator's values.
    QStringList waitForReadings(qsizetype n)
    {
        QStringList rows;
        test::WaitFor(
            [&] {
                rows = Sqlite(monthFile(), "SELECT Dtime, invol FROM DataRecord WHERE invol > 0 ORDER BY rowid");
                return rows.size() >= n || !app->running();
            },
            60000);
        return rows;
    }

    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<test::AppProcess> app;
    QDate startDay;
};

}  // namespace

TEST_F(RecordsApp, MonitorLogsStartReadingsAndExitToTheMonthFile)
{
    const QStringList rows = waitForReadings(3);
    EXPECT_GE(rows.size(), 3) << app->stderrText().toStdString();
    const QString file = monthFile();

    app->terminate();
    ASSERT_TRUE(app->waitFinished());
    EXPECT_EQ(app->exitCode(), 0);

    // Rows follow the record interval (3 s here, a row every fourth tick),
    // never every tick; the upper bound only catches a stalled timer.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QTime a = QTime::fromString(rows[i - 1].section('|', 0, 0), "HH:mm:ss");
        const QTime b = QTime::fromString(rows[i].section('|', 0, 0), "HH:mm:ss");
        const int gap = (a.secsTo(b) + 86400) % 86400;
        EXPECT_GE(gap, 3) << rows[i - 1].toStdString() << " -> " << rows[i].toStdString();
        EXPECT_LE(gap, 15) << rows[i - 1].toStdString() << " -> " << rows[i].toStdString();
    }

    test::UseLanguage(QStringLiteral("E"));
    const QStringList events = Sqlite(file, "SELECT event FROM EventRecord ORDER BY rowid");
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), EventText(0));
    EXPECT_EQ(events.last(), EventText(20));
    const QStringList months = Sqlite(file, "SELECT DISTINCT Eindex FROM EventRecord");
    EXPECT_EQ(months.size(), 1);
}

// Deleted under the running monitor, the month file is made again from the
// template by the next entry, not the next day. Something else in its place,
// or another program's lock on it, is said once on standard error, and once
// more when entries go in again; polling goes on and no entry is lost.
TEST_F(RecordsApp, MonthFileGoneOrLockedWhileRunningIsSaidOnceAndLosesNothing)
{
    ASSERT_GE(waitForReadings(1).size(), 1) << app->stderrText().toStdString();
    const QString file = monthFile();
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_GE(waitForReadings(2).size(), 2) << app->stderrText().toStdString();
    EXPECT_FALSE(app->stderrText().contains("logs:")) << app->stderrText().toStdString();

    // A folder where the file was; the monitor may make the file again in
    // between, so move that aside too.
    bool placed = false;
    for (int i = 0; i < 3 && !placed; ++i) {
        QFile::rename(file, file + QStringLiteral(".moved%1").arg(i));
        placed = QDir().mkdir(file);
    }
    ASSERT_TRUE(placed);
    EXPECT_TRUE(test::WaitFor([&] { return app->stderrText().contains("cannot open"); }, 30000))
        << app->stderrText().toStdString();
    ASSERT_TRUE(QDir(file).removeRecursively());
    EXPECT_TRUE(test::WaitFor([&] { return app->stderrText().contains("again"); }, 30000))
        << app->stderrText().toStdString();
    ASSERT_GE(waitForReadings(1).size(), 1);

    // Another program's write transaction: the utility fails and returns
    // while it lasts, and readings rows fall due.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QTime lockedAt = QTime::currentTime();
    EXPECT_TRUE(test::WaitFor([&] { return app->stderrText().contains("locked"); }, 30000))
        << app->stderrText().toStdString();
    const qsizetype polls = sim->out().count("RX ");
    ASSERT_TRUE(sim->control("utility fail", 5000));
    EXPECT_TRUE(test::WaitFor([&] { return sim->out().count("RX ") >= polls + 4; }, 30000));
    ASSERT_TRUE(sim->control("utility ok", 5000));
    EXPECT_TRUE(test::WaitFor([&] { return sim->out().count("RX ") >= polls + 8; }, 30000));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const QTime freedAt = QTime::currentTime();
    EXPECT_TRUE(test::WaitFor([&] { return app->stderrText().count("again") >= 2; }, 30000))
        << app->stderrText().toStdString();

    app->terminate();
    ASSERT_TRUE(app->waitFinished());
    EXPECT_EQ(app->exitCode(), 0);
    const QByteArray err = app->stderrText();
    EXPECT_EQ(err.count("logs:"), 4) << err.toStdString();

    test::UseLanguage(QStringLiteral("E"));
    const QStringList events = Sqlite(file, "SELECT event FROM EventRecord ORDER BY rowid");
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.mid(events.size() - 3),
              (QStringList{EventText(event::UtilityFailure), EventText(event::UtilityNormal), EventText(20)}));
    // The rows taken while the file was locked are there, in order. (The
    // first entry that met the lock was one of them.)
    const QStringList times = Sqlite(file, "SELECT Dtime FROM DataRecord ORDER BY rowid");
    const auto whileLocked = [&](const QString& t) {
        const QTime at = QTime::fromString(t, "HH:mm:ss");
        return at >= lockedAt.addMSecs(-lockedAt.msec()) && at <= freedAt;
    };
    if (lockedAt < freedAt) {  // not across midnight
        EXPECT_GE(std::count_if(times.begin(), times.end(), whileLocked), 1) << times.join(' ').toStdString();
    }
    for (qsizetype i = 1; i < times.size(); ++i) {
        const int step =
            (QTime::fromString(times[i - 1], "HH:mm:ss").secsTo(QTime::fromString(times[i], "HH:mm:ss")) + 86400) %
            86400;
        EXPECT_TRUE(step >= 3 && step <= 15) << times[i - 1].toStdString() << " -> " << times[i].toStdString();
    }
}
