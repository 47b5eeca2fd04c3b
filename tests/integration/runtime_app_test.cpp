// The real monitor on a simulated unit with a battery: an estimate under
// [Config] Runtime Left counts as a low battery before the unit says one.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

using namespace ups;

namespace {

QStringList events(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), file, QStringLiteral("SELECT event FROM EventRecord ORDER BY rowid")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(RuntimeApp, RuntimeLeftStartsTheLowBatteryCountdownAsTheUpsWould)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "needs the sqlite3 tool";
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    pf.copyBuiltProgram();
    const QString tty = runtime.file(QStringLiteral("ups-tty"));
    // Ten minutes at full load: the unit itself says battery low after eight.
    test::SimProcess sim(QStringLiteral("ON LINE"), tty, pf.file(QStringLiteral("sim.out")),
                         {QStringLiteral("--battery"), QStringLiteral("600")});
    ASSERT_TRUE(sim.ready(60000)) << sim.out().toStdString();
    pf.setConfig("Language", "English");
    pf.setConfig("UPS Model", "ON LINE");
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Low Battery", "30");  // the countdown starts; the test ends long before it runs out
    pf.setConfig("AC Fail", "30");
    // The datasheet says one minute at full load: the estimate is under the
    // limit of one minute within a second or two of the failure.
    pf.setConfig("Runtime Left", "1");
    const QString ini = pf.file(QStringLiteral("Power.INI"));
    ini::Write(ini, "Battery", "Runtime", "1,100,3,50");
    ini::Write(ini, "Ports", "COM1", tty);
    test::AppProcess app(pf.path());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_TRUE(app.start());

    const QDate day = QDate::currentDate();
    const QString month = pf.file(QStringLiteral("data/ups%1%2.mdb").arg(day.year()).arg(day.month()));
    // Polled a few times: the link is up and the start has settled.
    ASSERT_TRUE(test::WaitFor([&] { return sim.count("Q1\\r") >= 6; }, 60000)) << sim.out().toStdString();
    ASSERT_TRUE(sim.control("load 100", 5000));
    ASSERT_TRUE(sim.control("utility fail", 5000));
    ASSERT_TRUE(test::WaitFor([&] { return events(month).contains("Attention! Low Battery!"); }, 60000))
        << events(month).join('\n').toStdString();
    const QStringList seen = events(month);
    EXPECT_LT(seen.indexOf("Attention! Utility Power Failure!"), seen.indexOf("Attention! Low Battery!"));

    // Power back: the flag goes with it.
    ASSERT_TRUE(sim.control("utility ok", 5000));
    EXPECT_TRUE(test::WaitFor([&] { return events(month).contains("Low Battery Resolved!"); }, 60000))
        << events(month).join('\n').toStdString();
    app.terminate();
    EXPECT_TRUE(app.waitFinished(30000));
    // Too short to learn from: nothing is kept.
    EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral("data/runtime.json"))));
}
