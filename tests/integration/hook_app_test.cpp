// The real monitor runs the event program: on the simulator's utility
// failure, and once by hand with --test-hook.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>

using namespace ups;

namespace {

constexpr int kBound = 60000;  // generous: the machine is shared

// A hook that appends "EVENT UPS_TIME its-own-start-in-ms" per call.
void markingHook(const test::TempProgramFolder& pf)
{
    // The line is "EVENT UPS_TIME start-ms", three words split on spaces later. The test reads
    // "marks" from the program folder, so it expects the monitor to run the program with that
    // folder as its working directory.
    pf.writeFile("hooks/mark.sh", "#!/bin/sh\necho \"$UPS_EVENT $UPS_TIME $(date +%s%3N)\" >> \"$PWD/marks\"\n");
    // Owner-only rights; without ExeOwner the monitor could not execute the script.
    QFile::setPermissions(pf.file("hooks/mark.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The path is relative to the program folder.
    ini::Write(pf.file("Power.INI"), "Hooks", "Program", "hooks/mark.sh");
}

}  // namespace

// The unit is first polled and START is marked, so the ONBATT mark that follows can only come from
// the utility failure.
TEST(HookApp, UtilityFailureRunsTheProgramWithOnbatt)
{
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    pf.copyBuiltProgram();
    markingHook(pf);
    const QString link = runtime.file("ttyUPS");
    pf.setConfig("UPS Model", "BACKUP");
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Language", "English");
    pf.setConfig("AC Fail", "10");  // no shutdown within the test
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);

    test::SimProcess sim("BACKUP", link, pf.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(pf.path());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_TRUE(app.start());
    // Three transmissions show the monitor is polling the unit before anything is changed.
    ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadAll(pf.file("marks")).contains("START "); }, kBound))
        << app.stderrText().toStdString();
    ASSERT_TRUE(sim.control("utility fail", kBound));
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadAll(pf.file("marks")).contains("ONBATT "); }, kBound))
        << app.stderrText().toStdString();

    // How long after the event the program started (a figure, not a bound).
    for (const QByteArray& line : test::ReadAll(pf.file("marks")).split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // Only a full three-word ONBATT line is timed; a short or partly written line is skipped.
        if (w.size() == 3 && w[0] == "ONBATT") {
            const QDateTime at = QDateTime::fromString(QString::fromLatin1(w[1]), Qt::ISODateWithMs);
            ASSERT_TRUE(at.isValid()) << line.toStdString();
            // UPS_TIME is the event's moment and the third word is the script's own start. For
            // example, 12:00:00.000 against a start 40 ms later prints 40. Nothing is asserted on
            // it.
            std::printf("ONBATT program started %lld ms after the event\n",
                        static_cast<long long>(w[2].toLongLong() - at.toMSecsSinceEpoch()));
        }
    }
    // The monitor reports each run of the program, with its event and exit code, on stderr.
    EXPECT_TRUE(test::WaitFor([&] { return app.stderrText().contains("(ONBATT): exit code 0 after"); }, kBound))
        << app.stderrText().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitFinished(kBound));
    // A SIGTERM must end the monitor in order, with exit code 0.
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(HookApp, TestHookRunsItOnceAndSaysWhatHappened)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    // Runs the built binary once on the folder and returns its exit code and stdout.
    const auto run = [&] {
        QProcess p;
        p.start(pf.file("upsmonitor"), {"--folder", pf.path(), "--test-hook"});
        EXPECT_TRUE(p.waitForFinished(kBound));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    // No Hooks/Program key has been written yet, so the run fails with code 1.
    const auto [noneCode, noneOut] = run();
    EXPECT_EQ(noneCode, 1);
    EXPECT_TRUE(noneOut.contains("No event program")) << noneOut.toStdString();

    markingHook(pf);
    const auto [code, out] = run();
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("(TEST): exit code 0 after")) << out.toStdString();
    // The program really ran, with UPS_EVENT set to TEST.
    EXPECT_TRUE(test::ReadAll(pf.file("marks")).startsWith("TEST ")) << test::ReadAll(pf.file("marks")).toStdString();
}

// Whichever way the monitor ends, the program hears EXIT (and SHUTDOWN from
// a sequence); a program hung since START is ended with what it started,
// and its failure logs nothing after the exit entry.
TEST(HookApp, ExitAndShutdownRunAtTheEndAndAHungProgramIsEndedQuietly)
{
    enum class End { Sigterm, SequenceWithoutPowerOff };
    for (const End end : {End::Sigterm, End::SequenceWithoutPowerOff}) {
        SCOPED_TRACE(static_cast<int>(end));
        test::TempProgramFolder pf;
        test::PrivateDir runtime;
        pf.copyBuiltProgram();
        // The START run backgrounds a sleep, records its pid in "child" and waits on it, so that
        // run hangs. Every other event only appends its name.
        pf.writeFile("hooks/mark.sh",
                     "#!/bin/sh\n"
                     "if [ \"$UPS_EVENT\" = START ]; then sleep 120 & echo $! > \"$PWD/child\"; wait; fi\n"
                     "echo \"$UPS_EVENT\" >> \"$PWD/marks\"\n");
        QFile::setPermissions(pf.file("hooks/mark.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ini::Write(pf.file("Power.INI"), "Hooks", "Program", "hooks/mark.sh");
        const QString link = runtime.file("ttyUPS");
        pf.setConfig("UPS Model", "BACKUP");
        pf.setConfig("Communications Port", "COM1");
        pf.setConfig("Language", "English");
        // "0.05" is three seconds (0.05 × 60), so the utility failure soon starts a shutdown
        // sequence. "10" keeps a sequence out of the SIGTERM case.
        pf.setConfig("AC Fail", end == End::Sigterm ? "10" : "0.05");  // three seconds
        ini::Write(pf.file("Power.INI"), "Ports", "COM1", link);

        test::SimProcess sim("BACKUP", link, pf.file("sim.out"));
        ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
        test::AppProcess app(pf.path());
        app.setEnv("XDG_RUNTIME_DIR", runtime.path());
        ASSERT_TRUE(app.start());
        // "child" existing means the START run is now hung in wait.
        ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(pf.file("child")); }, kBound))
            << app.stderrText().toStdString();
        ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();
        if (end == End::Sigterm)
            app.terminate();
        else
            ASSERT_TRUE(sim.control("utility fail", kBound));
        ASSERT_TRUE(app.waitFinished(kBound)) << app.stderrText().toStdString();

        const QByteArray marks = test::ReadAll(pf.file("marks"));
        // START never reaches its echo, so only the closing events appear. SIGTERM gives "EXIT",
        // and the sequence gives "SHUTDOWN" then "EXIT".
        const QByteArray want = end == End::Sigterm ? "EXIT\n" : "SHUTDOWN\nEXIT\n";
        EXPECT_EQ(marks, want) << app.stderrText().toStdString();
        const pid_t child = test::ReadAll(pf.file("child")).trimmed().toInt();
        ASSERT_GT(child, 0);
        // kill with signal 0 fails once the pid is gone. The background sleep must end too, not
        // only the shell that started it.
        EXPECT_TRUE(test::WaitFor([&] { return ::kill(child, 0) != 0; }, kBound)) << "the sleep it started lives on";
        EXPECT_TRUE(app.stderrText().contains("(START): ended by a signal")) << app.stderrText().toStdString();

        QProcess q;
        // The shell expands the ups2*.mdb glob; rows come back in insertion order.
        q.start("sh",
                {"-c",
                 QString("sqlite3 '%1'/data/ups2*.mdb 'SELECT event FROM EventRecord ORDER BY rowid'").arg(pf.path())});
        ASSERT_TRUE(q.waitForFinished(kBound));
        const QStringList logged = QString::fromUtf8(q.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(logged.isEmpty());
        // The exit entry must be the last one logged.
        EXPECT_EQ(logged.last(), "UPS Monitor Exit!") << logged.join('\n').toStdString();
        // The signal-ended START run must not log a failure entry.
        EXPECT_TRUE(logged.filter("Event program failed").isEmpty()) << logged.join('\n').toStdString();
    }
}
