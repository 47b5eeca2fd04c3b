// The event program with real scripts: one run per event in order, its
// variables and JSON, the time-out, failures, the queue bound.
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "records/records.h"
#include "support/tempfolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

#include <csignal>

using namespace ups;

namespace {

constexpr int kBound = 20000;  // a shared machine starts processes slowly at times

// Each test gets a temporary program folder whose Power.INI names hook.sh as the event program,
// and reports from trouble are collected in said.
class Hook : public ::testing::Test {
protected:
    void SetUp() override
    {
        trouble::CaptureTo(&said);
        test::UseLanguage("E");
        ini::Write(pf.file("Power.INI"), "Hooks", "Program", "hook.sh");  // relative: the program folder
    }
    void TearDown() override { trouble::CaptureTo(nullptr); }
    void script(const QString& body) const
    {
        // The shebang is put in front of the body, and the file is made executable for its owner
        // only, so it can be run directly.
        pf.writeFile("hook.sh", ("#!/bin/sh\n" + body).toUtf8());
        QFile::setPermissions(pf.file("hook.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList marks() const
    {
        // No marks file means the program has not run yet, which gives an empty list.
        QFile f(pf.file("marks"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool allRun() const
    {
        // True once no run is pending, false if kBound passes first.
        return test::WaitFor([] { return HookRunsPending() == 0; }, kBound);
    }
    // Tells the listeners directly, stamped now, without going through DetectEvents.
    static void tell(int code) { TellEventListeners(EventOf(code, clock::now())); }

    test::TempProgramFolder pf;
    QStringList said;
};

}  // namespace

TEST(HookKeywords, EveryLoggedEventHasItsOwnKeywordAndUpsmonNamesWhereTheyExist)
{
    test::UseLanguage("E");
    std::set<QString> seen;
    // Every event that is logged must have a keyword that is not empty and that no other event
    // shares.
    const int logged[] = {event::MonitorRunning,     event::UtilityNormal,
                          event::UtilityFailure,     event::LowBattery,
                          event::LowBatteryResolved, event::ShutdownStarting,
                          event::ShutdownResolved,   event::Boost,
                          event::BoostResolved,      event::Trim,
                          event::TrimResolved,       event::CommNormal,
                          event::CommFailure,        event::SelfTest,
                          event::SelfTestResolved,   event::UpsFailure,
                          event::UpsNormal,          event::MonitorExit};
    for (int code : logged) {
        const QString k = EventOf(code, {}).keyword;
        EXPECT_FALSE(k.isEmpty()) << code;
        // insert returns false as its second member when the keyword is already in the set.
        EXPECT_TRUE(seen.insert(k).second) << k.toStdString() << " twice";
    }
    // Shown only, never logged: nobody is told of them.
    EXPECT_TRUE(EventOf(event::ShutdownAfter, {}).keyword.isEmpty());
    EXPECT_TRUE(NoticeEvent(Notice::EventProgramFailed, "x", {}).keyword.isEmpty());

    // Keyword and NOTIFYTYPE per event; a UPS failure has a keyword but an empty NOTIFYTYPE.
    const struct {
        int code;
        const char* keyword;
        const char* notifyType;
    } upsmon[] = {
        {event::UtilityFailure, "ONBATT", "ONBATT"}, {event::UtilityNormal, "ONLINE", "ONLINE"},
        {event::LowBattery, "LOWBATT", "LOWBATT"},   {event::CommFailure, "COMMBAD", "COMMBAD"},
        {event::CommNormal, "COMMOK", "COMMOK"},     {event::UpsFailure, "FAULT", ""},
    };
    for (const auto& u : upsmon) {
        EXPECT_EQ(EventOf(u.code, {}).keyword, u.keyword);
        EXPECT_EQ(EventOf(u.code, {}).notifyType, u.notifyType);
    }
    EXPECT_EQ(NoticeEvent(Notice::ShutdownBegins, {}, {}).notifyType, "SHUTDOWN");
}

TEST_F(Hook, EachDetectedEventRunsItOnceInOrderWithVariablesAndJson)
{
    // n is the number of marks lines so far, so the first run writes its standard input to
    // in0.json and the second to in1.json; ${UPS_TEMPERATURE-none} prints none only when the
    // variable is unset, which an empty value does not.
    script("n=$(wc -l < \"$PWD/marks\" 2>/dev/null || echo 0)\n"
           "cat > \"$PWD/in$n.json\"\n"
           "echo \"$UPS_EVENT|$NOTIFYTYPE|$UPSNAME|$UPS_EVENT_TEXT|$UPS_INPUT_VOLTAGE|${UPS_TEMPERATURE-none}\" "
           ">> \"$PWD/marks\"\n");
    ini::Write(pf.file("Power.INI"), "Network", "Name", "rack1");
    ups::test::SetModelKey("Smart-UPS");  // binary frames: no temperature
    Ups().status.InVolt = 229.6f;
    Ups().cycle.PollCount = Ups().cycle.CycleCount = 10;
    Ups().flags.UtilityOk = Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
    // This state becomes the last round before two flags flip, so DetectEvents finds exactly two
    // changes.
    SetFlagsAtLastRound(Ups().flags);
    Ups().flags.UtilityOk = kFalse;
    Ups().flags.BattLow = kTrue;
    Ups().publish();
    DetectEvents();  // two changes, two runs, in the rules' order
    ASSERT_TRUE(allRun());
    // The voltage is passed as 229.6, and none shows the temperature variable was unset.
    EXPECT_EQ(marks(), QStringList({"ONBATT|ONBATT|rack1|Attention! Utility Power Failure!|229.6|none",
                                    "LOWBATT|LOWBATT|rack1|Attention! Low Battery!|229.6|none"}));

    QFile f(pf.file("in0.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(o.value("UPS_EVENT").toString(), "ONBATT");
    EXPECT_EQ(o.value("UPS_EVENT_TEXT").toString(), "Attention! Utility Power Failure!");
    EXPECT_DOUBLE_EQ(o.value("UPS_INPUT_VOLTAGE").toDouble(), 229.6);
    EXPECT_TRUE(o.contains("UPS_BATTERY_CHARGE"));
    EXPECT_FALSE(o.contains("UPS_TEMPERATURE"));
    const QString at = o.value("UPS_TIME").toString();
    // An ISO date and time with milliseconds, ending in an offset or Z.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)").match(at).hasMatch())
        << at.toStdString();
    EXPECT_TRUE(QDateTime::fromString(at, Qt::ISODateWithMs).isValid());

    // A link that is down gives no readings at all.
    Ups().flags.CommOk = kFalse;
    Ups().publish();
    DetectEvents();
    ASSERT_TRUE(allRun());
    ASSERT_EQ(marks().size(), 3);
    // With the link down the input voltage is empty, the empty field between the two bars, and the
    // temperature is still unset.
    EXPECT_EQ(marks().last(), "COMMBAD|COMMBAD|rack1|Communications Failure With UPS!||none");
}

TEST_F(Hook, AHangingProgramIsKilledWithWhatItStartedAndTheNextEventStillRuns)
{
    ini::Write(pf.file("Power.INI"), "Hooks", "Timeout", "1");
    // Only the ONBATT run starts a background sleep, saves its pid and waits on it, so only that
    // run hangs past the time-out and writes no mark.
    script("if [ \"$UPS_EVENT\" = ONBATT ]; then sleep 60 & echo $! > \"$PWD/child\"; wait; fi\n"
           "echo \"$UPS_EVENT\" >> \"$PWD/marks\"\n");
    tell(event::UtilityFailure);
    tell(event::UtilityNormal);
    // tell only queues the run; both are still pending when it returns.
    EXPECT_EQ(HookRunsPending(), 2);  // told, nothing waited for
    ASSERT_TRUE(allRun());
    EXPECT_EQ(marks(), QStringList({"ONLINE"}));
    ASSERT_TRUE(said.filter("(ONBATT): killed after").size() == 1) << said.join('\n').toStdString();

    QFile f(pf.file("child"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = QString::fromUtf8(f.readAll()).trimmed().toInt();
    ASSERT_GT(child, 0);
    // kill with signal 0 fails once the process no longer exists, so this waits until the
    // background sleep has died with its program.
    EXPECT_TRUE(test::WaitFor([&] { return ::kill(child, 0) != 0; }, kBound)) << "the sleep it started lives on";
}

TEST_F(Hook, FailuresAreSaidEachTimeOnStandardErrorAndOnceInThePanel)
{
    pf.copyBuiltProgram();  // the log's template
    script("echo 'curl: (6) Could not resolve host' >&2\necho second line >&2\nexit 3\n");
    // Empties the panel's events, so the count below covers only these failures.
    TakeEventsForPanel();
    for (int code : {event::UtilityFailure, event::LowBattery, event::UtilityNormal})
        tell(code);
    ASSERT_TRUE(allRun());
    // Each of the three failures is reported with its exit code and only the first line of its
    // standard error, never the second.
    EXPECT_EQ(said.filter("exit code 3 after").size(), 3) << said.join('\n').toStdString();
    EXPECT_EQ(said.filter("; stderr: curl: (6) Could not resolve host").size(), 3);
    EXPECT_EQ(said.filter("second line").size(), 0);
    // The panel gets one message for the whole run of failures.
    EXPECT_EQ(TakeEventsForPanel().filter("Event program failed: ").size(), 1);

    // Working again, then failing: said again. A program that is not there
    // fails to start.
    script("exit 0\n");
    // A successful run ends the failing streak, so the next failure reaches the panel again.
    tell(event::CommNormal);
    ASSERT_TRUE(allRun());
    ini::Write(pf.file("Power.INI"), "Hooks", "Program", pf.file("missing.sh"));
    tell(event::CommFailure);
    ASSERT_TRUE(allRun());
    EXPECT_EQ(said.filter("(COMMBAD): could not start").size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(TakeEventsForPanel().filter("Event program failed: ").size(), 1);
}

TEST_F(Hook, AtMostThirtyTwoWaitTheOldestGoFirst)
{
    script("echo \"$UPS_TIME\" >> \"$PWD/marks\"\n");
    const QDateTime t0 = QDateTime::currentDateTime();
    // Forty events are told at once with times t0 to t0+39; only the newest kMaxHookQueue are run,
    // so the first mark is t0 + (40 − kMaxHookQueue), and each dropped event produces one "events
    // waiting" report.
    for (int i = 0; i < 40; ++i)
        TellEventListeners({"ONBATT", "ONBATT", "x", t0.addSecs(i)});
    ASSERT_TRUE(allRun());
    const QStringList m = marks();
    ASSERT_EQ(m.size(), kMaxHookQueue);
    EXPECT_EQ(QDateTime::fromString(m.first(), Qt::ISODateWithMs), t0.addSecs(40 - kMaxHookQueue));
    EXPECT_EQ(QDateTime::fromString(m.last(), Qt::ISODateWithMs), t0.addSecs(39));
    EXPECT_EQ(said.filter("events waiting").size(), 40 - kMaxHookQueue);
}

TEST_F(Hook, NoProgramSetRunsNothing)
{
    // An empty Program value queues nothing.
    ini::Write(pf.file("Power.INI"), "Hooks", "Program", "");
    tell(event::UtilityFailure);
    EXPECT_EQ(HookRunsPending(), 0);
}
