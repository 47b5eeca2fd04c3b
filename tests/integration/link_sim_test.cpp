// The real monitor against the simulated UPS on a pseudo-terminal, for every
// model key: link, readings, utility failure, a queued command's bytes and
// the loss of a silent unit.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace ups;

namespace {

constexpr int kBound = 30000;  // generous: the machine is shared

struct Expect {
    const char* key;
    float in, out, load, freq;
    const char* identRx;         // identity query as the simulator prints it; none
                                 // for a unit with a fixed identity
    const char* command;         // test-aid command
    QList<QByteArray> cmdRx;     // its bytes as printed
    const char* silentInterval;  // poll interval once the link is down
};

void PrintTo(const Expect& e, std::ostream* os) { *os << e.key; }

QMap<QString, QString> readState(const QString& path)
{
    QMap<QString, QString> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return m;
}

class LinkSim : public ::testing::TestWithParam<Expect> { };

}  // namespace

TEST_P(LinkSim, LinkReadingsUtilityCommandAndSilence)
{
    const Expect& e = GetParam();
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    test::PrivateDir runtime;
    const QString link = runtime.file("ttyUPS");
    const QString state = pf.file("state.txt");
    const QString cmd = pf.file("command.txt");

    test::SimProcess sim(e.key, link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();

    pf.setConfig("UPS Model", e.key);
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Language", "English");
    pf.setConfig("TurnOff Delay", "1");
    // Long delays: a utility failure must not start the shutdown sequence.
    pf.setConfig("AC Fail", "60");
    pf.setConfig("Low Battery", "60");
    pf.setConfig("Warning Message", "60");
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);

    test::AppProcess app(pf.path());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    app.setEnv("UPS_STATE_DUMP", state);
    app.setEnv("UPS_COMMAND_FILE", cmd);
    ASSERT_TRUE(app.start());

    auto st = [&] { return readState(state); };
    auto is = [&](const char* k, const QString& v) { return [&, k, v] { return st().value(k) == v; }; };

    // The link becomes good and the identity is asked for and read.
    ASSERT_TRUE(test::WaitFor(is("CommOk", "1"), kBound)) << sim.out().toStdString();
    if (e.identRx) {
        ASSERT_TRUE(test::WaitFor([&] { return sim.received(e.identRx); }, kBound));
    }
    ASSERT_TRUE(
        test::WaitFor([&] { return !st().value("ModelName").isEmpty() && st().value("InVolt") != "0"; }, kBound));
    const auto s = st();
    EXPECT_EQ(s.value("InVolt").toFloat(), e.in);
    EXPECT_EQ(s.value("OutVolt").toFloat(), e.out);
    EXPECT_EQ(s.value("LoadPct").toFloat(), e.load);
    EXPECT_EQ(s.value("Frequency").toFloat(), e.freq);
    EXPECT_EQ(s.value("UtilityOk"), "1");
    EXPECT_EQ(s.value("PortNumber"), "1");

    // Utility failure and its return.
    ASSERT_TRUE(sim.control("utility fail", kBound));
    EXPECT_TRUE(test::WaitFor(is("UtilityOk", "0"), kBound));
    ASSERT_TRUE(sim.control("utility ok", kBound));
    EXPECT_TRUE(test::WaitFor(is("UtilityOk", "1"), kBound));

    // A queued command reaches the unit in this model's bytes.
    const qsizetype before = sim.mark();
    pf.writeFile("command.tmp", QByteArray(e.command) + "\n");
    ASSERT_TRUE(QDir().rename(pf.file("command.tmp"), cmd));  // whole, never half-written
    for (const QByteArray& rx : e.cmdRx)
        EXPECT_TRUE(test::WaitFor([&] { return sim.received(rx, before); }, kBound)) << rx.toStdString();

    // A silent unit: the link is lost at the third miss, then polled slowly.
    ASSERT_TRUE(sim.control("silent on", kBound));
    ASSERT_TRUE(test::WaitFor(is("CommOk", "0"), kBound));
    EXPECT_GE(st().value("MissCount").toInt(), 3);
    if (e.identRx)
        EXPECT_EQ(st().value("ModelName"), "");
    else  // the lost identity is asked for even while the unit is silent
        EXPECT_TRUE(test::WaitFor([&] { return sim.received("I", before); }, kBound));
    EXPECT_TRUE(test::WaitFor(is("Interval", e.silentInterval), kBound));

    app.terminate();
    EXPECT_TRUE(app.waitFinished());
    EXPECT_EQ(app.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryModel, LinkSim,
    ::testing::Values(Expect{"BACKUP", 230, 230, 25, 50, "I\\r", "selftest", {"T\\r"}, "3000"},
                      Expect{"ON LINE", 230, 230, 25, 50, "MD\\r", "turnoff", {"S01\\r\"\nRX \"S01\\r"}, "3000"},
                      Expect{"VESPERA", 230, 230, 25, 50, "I\\r", "powerfail", {"U\\r"}, "600"},
                      Expect{"Smart-UPS", 230, 220, 25, 50, nullptr, "beep", {"A"}, "600"},
                      Expect{"BACKUP2", 231, 230, 25, 50, "I\\r", "selftest", {"U\\r"}, "3000"},
                      Expect{"SMART UPS", 230, 230, 25, 50, "\\x01", "calibration", {"D"}, "3000"}),
    [](const ::testing::TestParamInfo<Expect>& i) {
        QString n = QString::fromLatin1(i.param.key);
        n.remove(' ').remove('-');
        return n.toStdString();
    });
