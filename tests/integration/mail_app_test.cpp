// The real monitor on the simulated UPS mails its alerts to a loopback SMTP
// server: a utility failure and a low battery in one pass both arrive, in order.
#include "platform/ini.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/smtpserver.h"
#include "support/tempfolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <iostream>

using namespace ups;

namespace {

constexpr int kBound = 60000;  // generous: the machine is shared

// A program folder for the monitor on the simulator, mail to `port` on loopback.
struct MailFolder {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link;
    explicit MailFolder(int port, const char* model = "VESPERA");
};

MailFolder::MailFolder(int port, const char* model)
{
    pf.copyBuiltProgram();
    const QString ini = pf.file("Power.INI");
    link = runtime.file("ttyUPS");
    pf.setConfig("UPS Model", model);
    pf.setConfig("Communications Port", "COM1");
    pf.setConfig("Language", "English");
    // Long delays: the test is about mail, not the shutdown.
    pf.setConfig("AC Fail", "30");
    pf.setConfig("Low Battery", "30");
    pf.setConfig("Enable Email", "1");
    ini::Write(ini, "Ports", "COM1", link);
    ini::Write(ini, "Message", "Set0", "admin@example.com");
    ini::Write(ini, "Message", "Set1", "Attention! Utility Power Failure!");
    ini::Write(ini, "Message", "Set2", "Attention! UPS Battery Low!");
    ini::Write(ini, "Mail", "Server", "127.0.0.1");
    ini::Write(ini, "Mail", "Port", QString::number(port));
    ini::Write(ini, "Mail", "Security", "none");
    ini::Write(ini, "Mail", "From", "ups@example.com");
}

TEST(MailApp, UtilityFailureAndLowBatteryMailsArrive)
{
    test::SmtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    MailFolder m(server.port());
    test::SimProcess sim("VESPERA", m.link, m.pf.file("sim.out"));
    test::AppProcess app(m.pf.path());
    app.setEnv("XDG_RUNTIME_DIR", m.runtime.path());
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();

    ASSERT_TRUE(sim.control("utility fail", kBound));
    ASSERT_TRUE(sim.control("battery low", kBound));
    ASSERT_TRUE(server.waitForMessages(2, kBound)) << app.stderrText().toStdString();
    const QList<QJsonObject> got = server.messages();
    // Nothing before them: the start-up state is no event to mail.
    EXPECT_TRUE(got[0].value("body").toString().startsWith("Attention! Utility Power Failure!"))
        << got[0].value("body").toString().toStdString();
    EXPECT_TRUE(got[1].value("body").toString().startsWith("Attention! UPS Battery Low!"));
    for (const QJsonObject& m : got) {
        EXPECT_EQ(m.value("rcpt_tos").toArray(), QJsonArray({"admin@example.com"}));
        EXPECT_EQ(m.value("subject").toString(), "UPS Event!");
    }

    app.terminate();
    ASSERT_TRUE(app.waitFinished(kBound));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(app.stderrText().contains("mail:")) << app.stderrText().toStdString();
}

TEST(MailApp, AServerThatNeverAnswersDoesNotSlowThePolls)
{
    test::SilentServer silent;
    MailFolder m(silent.port());
    test::SimProcess sim("VESPERA", m.link, m.pf.file("sim.out"));
    test::AppProcess app(m.pf.path());
    app.setEnv("XDG_RUNTIME_DIR", m.runtime.path());
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();
    ASSERT_TRUE(sim.control("utility fail", kBound));

    // The queries the monitor sends while its mail waits for a greeting
    // that never comes (the transfer's bound is a minute).
    QElapsedTimer clock;
    clock.start();
    qsizetype seen = sim.out().count("RX ");
    qint64 last = 0, worst = 0;
    int polls = 0;
    test::WaitFor(
        [&] {
            const qsizetype now = sim.out().count("RX ");
            if (now != seen) {
                worst = std::max(worst, clock.elapsed() - last);
                last = clock.elapsed();
                seen = now;
                ++polls;
            }
            return clock.elapsed() > 8000;
        },
        20000);
    // Normally every 500 to 600 ms; bounds generous for a shared machine.
    EXPECT_GE(polls, 8);
    EXPECT_LT(worst, 2500);
    std::cout << "polls " << polls << ", longest gap " << worst << " ms\n";

    // The exit gives the mail one bounded try, then says it was not sent.
    app.terminate();
    ASSERT_TRUE(app.waitFinished(kBound));
    EXPECT_EQ(app.exitCode(), 0);
    const QByteArray err = app.stderrText();
    EXPECT_TRUE(err.contains("not sent")) << err.toStdString();
}

TEST(MailApp, AMailInFlightDoesNotDelayThePowerOff)
{
    test::SilentServer silent;
    MailFolder m(silent.port(), "BACKUP");
    const QString shutTime = m.pf.file("shut.time");
    m.pf.writeFile("shut.exe", QString("#!/bin/sh\ndate +%s%3N > '%1'\n").arg(shutTime).toUtf8());
    QFile::setPermissions(m.pf.file("shut.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m.pf.setConfig("AC Fail", "0.05");  // three seconds
    m.pf.setConfig("TurnOff UPS", "1");
    m.pf.setConfig("TurnOff Delay", "2");
    m.pf.setConfig("Shutdown System", "1");

    test::SimProcess sim("BACKUP", m.link, m.pf.file("sim.out"));
    test::AppProcess app(m.pf.path());
    app.setEnv("XDG_RUNTIME_DIR", m.runtime.path());
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return sim.out().count("TX ") >= 3; }, kBound)) << sim.out().toStdString();
    ASSERT_TRUE(sim.control("utility fail", kBound));

    // The failure's mail is on its way to a server that never greets when
    // the countdown runs out and the UPS is told to switch off.
    ASSERT_TRUE(test::WaitFor([&] { return silent.connections() > 0; }, kBound));
    ASSERT_TRUE(test::WaitFor([&] { return sim.received("S02R9999\\r"); }, kBound)) << sim.out().toStdString();
    const qint64 turnOff = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(test::WaitFor([&] { return QFile(shutTime).size() > 0; }, 2 * kBound))
        << app.stderrText().toStdString();
    QFile f(shutTime);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 started = f.readAll().trimmed().toLongLong();
    std::cout << "turn-off to shut.exe: " << started - turnOff << " ms\n";
    // Within a second on an idle machine; the old wait for the mail took a minute.
    EXPECT_LT(started - turnOff, 10000);
    ASSERT_TRUE(app.waitFinished(kBound));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(app.stderrText().contains("not sent because the shutdown sequence")) << app.stderrText().toStdString();
}

}  // namespace
