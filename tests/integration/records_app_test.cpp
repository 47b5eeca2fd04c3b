// The real monitor on a simulated UPS leaves its log in the month file,
// read back with the sqlite3 command-line tool.
#include "link/status.h"
#include "platform/ini.h"
#include "protect/events.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTime>
#include <gtest/gtest.h>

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

}  // namespace

TEST(RecordsApp, MonitorLogsStartReadingsAndExitToTheMonthFile)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "needs the sqlite3 tool";
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(UPS_TOOLS_DIR "/upssim/upssim")));

    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    ASSERT_TRUE(QFileInfo::exists(pf.file("data/ups.mdb")));
    test::PrivateDir runtime;
    const QString tty = runtime.file(QStringLiteral("ups-tty"));

    test::SimProcess sim(QStringLiteral("ON LINE"), tty, pf.file(QStringLiteral("sim.out")));
    ASSERT_TRUE(sim.ready(60000)) << sim.out().toStdString();

    pf.setConfig("Language", "English");
    pf.setConfig("UPS Model", "ON LINE");
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Record UPS Data", "0.05 Minutes");  // a row every few seconds
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", tty);

    const QDate startDay = QDate::currentDate();
    test::AppProcess app(pf.path());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_TRUE(app.start());

    // Wait for readings rows that carry the simulator's values.
    QString file;
    QStringList rows;
    const bool gotRows = test::WaitFor(
        [&] {
            file = MonthFileIn(pf, QDate::currentDate());
            if (!QFileInfo::exists(file))
                file = MonthFileIn(pf, startDay);
            rows = Sqlite(file, "SELECT Dtime, invol FROM DataRecord WHERE invol > 0 ORDER BY rowid");
            return rows.size() >= 3 || !app.running();
        },
        60000);
    EXPECT_TRUE(gotRows && rows.size() >= 3) << app.stderrText().toStdString();

    app.terminate();
    ASSERT_TRUE(app.waitFinished());
    EXPECT_EQ(app.exitCode(), 0);

    // Rows follow the record interval (3 s here, a row every fourth tick),
    // never every tick; the upper bound only catches a stalled timer.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QTime a = QTime::fromString(rows[i - 1].section('|', 0, 0), "HH:mm:ss");
        const QTime b = QTime::fromString(rows[i].section('|', 0, 0), "HH:mm:ss");
        const int gap = (a.secsTo(b) + 86400) % 86400;
        EXPECT_GE(gap, 3) << rows[i - 1].toStdString() << " -> " << rows[i].toStdString();
        EXPECT_LE(gap, 15) << rows[i - 1].toStdString() << " -> " << rows[i].toStdString();
    }

    LanguageCode = QStringLiteral("E");
    const QStringList events = Sqlite(file, "SELECT event FROM EventRecord ORDER BY rowid");
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), EventText(0));
    EXPECT_EQ(events.last(), EventText(20));
    const QStringList months = Sqlite(file, "SELECT DISTINCT Eindex FROM EventRecord");
    EXPECT_EQ(months.size(), 1);
}
