// The real program started with no Power.INI: it writes a complete one in
// the locale's language and finds the simulator on its own; a file that is
// there, even an empty one, is left as it stands.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ups;

namespace {

constexpr int kBound = 45000;  // Detect's own bound and a shared machine

QString config(const QString& ini, const char* key) { return ini::Read(ini, "Config", key, "<missing>"); }

void prepare(test::AppProcess& app, const test::PrivateDir& runtime, const char* lang)
{
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    app.setEnv("LANG", lang);
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        app.unsetEnv(v);
}

}  // namespace

TEST(FirstStart, WritesACompleteFileInTheLocalesLanguageWithTheUnitDetectFinds)
{
    struct Case {
        const char* lang;
        const char* language;
        const char* model;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "English", "ON LINE"},
        {"zh_CN.UTF-8", "Chinese", "VESPERA"},
    };
    for (const Case& c : cases) {
        test::TempProgramFolder pf;
        pf.copyBuiltProgram();
        QFile::remove(pf.file("Power.INI"));
        test::PrivateDir runtime;
        const QString link = runtime.file("ttyUPS");
        test::SimProcess sim(c.model, link, runtime.file("sim.out"));
        ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
        test::AppProcess app(pf.path());
        prepare(app, runtime, c.lang);
        app.setEnv("UPS_DETECT_DEVICES", link);
        ASSERT_TRUE(app.start());
        const QString ini = pf.file("Power.INI");
        ASSERT_TRUE(test::WaitFor([&] { return config(ini, "Communications Port") == "COM1"; }, kBound))
            << c.lang << app.stderrText().toStdString();
        EXPECT_EQ(config(ini, "Language"), c.language);
        EXPECT_EQ(config(ini, "UPS Model"), c.model);
        EXPECT_EQ(ini::Read(ini, "Ports", "COM1", ""), link);
        EXPECT_EQ(config(ini, "Record UPS Data"), "1 Minutes");
        // The delays the monitor falls back to, so it says nothing of them.
        EXPECT_EQ(QStringList({config(ini, "Low Battery"), config(ini, "TurnOff Delay"), config(ini, "Warning Message"),
                               config(ini, "AC Fail")}),
                  QStringList({"1", "0.2", "3", "3"}));
        for (const char* sw : {"MessageEnable", "Enable Email", "Command File", "AutoSave", "Shutdown System",
                               "TurnOff UPS", "Display Closed Files"})
            EXPECT_EQ(config(ini, sw), "0") << sw;
        // The monitor polls what was found.
        const qsizetype from = sim.mark();
        EXPECT_TRUE(test::WaitFor([&] { return sim.out().indexOf("TX ", from) >= 0; }, kBound));
        app.terminate();
        EXPECT_TRUE(app.waitFinished());
        EXPECT_FALSE(app.stderrText().contains("is not set")) << app.stderrText().toStdString();
    }
}

TEST(FirstStart, AFileThatIsThereIsNotRewritten)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.writeFile("Power.INI", "");
    test::PrivateDir runtime;
    test::AppProcess app(pf.path());
    prepare(app, runtime, "en_US.UTF-8");
    app.setEnv("UPS_STATE_DUMP", pf.file("state.txt"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(pf.file("state.txt")); }, kBound));
    app.terminate();
    EXPECT_TRUE(app.waitFinished());
    EXPECT_EQ(test::ReadAll(pf.file("Power.INI")), "");
}
