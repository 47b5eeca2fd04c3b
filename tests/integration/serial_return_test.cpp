// The serial device goes away and comes back on the same path (an adapter
// pulled and plugged in again, a pty closed and made anew), or appears only
// after the monitor started: polling resumes without a restart.
#include "platform/ini.h"
#include "records/records.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace ups;

namespace {

constexpr int kBound = 30000;  // generous: the machine is shared

QStringList events()
{
    QStringList lines;
    const RecordsState fresh;  // read the file afresh each time
    LoadEventLines(lines);
    std::reverse(lines.begin(), lines.end());  // oldest first
    return lines;
}

// Index of the first event containing `text` at or after `from`, or -1.
int eventAt(const QStringList& ev, const char* text, int from = 0)
{
    for (int i = from; i < ev.size(); ++i)
        if (ev[i].endsWith(QLatin1String(text)))
            return i;
    return -1;
}

// A key of the monitor's state dump after its last cycle.
QString stateOf(const QString& path, const QString& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

struct Rig {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link = runtime.file("ttyUPS");
    QString state = pf.file("state.txt");
    bool linkGood() const { return stateOf(state, "CommOk") == "1" && stateOf(state, "PortNumber") == "1"; }
    void prepare(test::AppProcess& app) const
    {
        app.setEnv("XDG_RUNTIME_DIR", runtime.path());
        app.setEnv("UPS_STATE_DUMP", state);
    }
    explicit Rig(const char* model)
    {
        pf.copyBuiltProgram();
        pf.setConfig("UPS Model", model);
        pf.setConfig("Communications Port", "COM1");
        pf.setConfig("Language", "English");
        pf.setConfig("AC Fail", "60");
        ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);
    }
    std::unique_ptr<test::SimProcess> sim(const char* model, const char* out)
    {
        auto s = std::make_unique<test::SimProcess>(model, link, runtime.file(out));
        EXPECT_TRUE(s->ready(kBound)) << s->out().toStdString();
        return s;
    }
};

}  // namespace

TEST(SerialReturn, DeviceThatVanishesIsUsedAgainWhenItReturns)
{
    for (const char* model : {"ON LINE", "VESPERA"}) {
        SCOPED_TRACE(model);
        Rig s(model);
        auto sim = s.sim(model, "sim1.out");
        test::AppProcess app(s.pf.path());
        s.prepare(app);
        ASSERT_TRUE(app.start());
        // Events are logged once a few good replies have come.
        ASSERT_TRUE(test::WaitFor([&] { return s.linkGood() && stateOf(s.state, "PollCount").toInt() > 3; }, kBound));

        sim.reset();  // the device goes away
        int lost = -1;
        ASSERT_TRUE(
            test::WaitFor([&] { return (lost = eventAt(events(), "Communications Failure With UPS!")) >= 0; }, kBound))
            << events().join('\n').toStdString();

        auto again = s.sim(model, "sim2.out");
        ASSERT_TRUE(test::WaitFor([&] { return eventAt(events(), "Communications Normal!", lost) > lost; }, kBound))
            << events().join('\n').toStdString() << again->out().toStdString();
        EXPECT_TRUE(test::WaitFor([&] { return s.linkGood(); }, kBound));
        // The journal hears of the loss once, however many retries failed, and of the return.
        const QByteArray err = app.stderrText();
        EXPECT_EQ(err.count("it is looked for again while the link is down"), 1) << err.toStdString();
        EXPECT_EQ(err.count("is open again"), 1) << err.toStdString();
        EXPECT_TRUE(app.running());
        app.terminate();
        ASSERT_TRUE(app.waitFinished());
        EXPECT_EQ(app.exitCode(), 0);
    }
}

TEST(SerialReturn, DeviceMissingAtStartIsPickedUpWhenItAppears)
{
    Rig s("BACKUP");
    test::AppProcess app(s.pf.path());
    s.prepare(app);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return app.stderrText().contains("Communications Port Error! "); }, kBound));

    auto sim = s.sim("BACKUP", "sim.out");
    ASSERT_TRUE(test::WaitFor([&] { return s.linkGood(); }, kBound)) << sim->out().toStdString();
    EXPECT_GE(sim->count("Q1\\r"), 1);
    app.terminate();
    ASSERT_TRUE(app.waitFinished());
    EXPECT_EQ(app.exitCode(), 0);
}
