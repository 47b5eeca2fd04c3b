// Desktop notifications against a recording notification service on a
// session bus of the test's own (CTest runs it under dbus-run-session).
#include "config/loadconfig.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "protect/alerts.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// kBound is the upper limit, in milliseconds, for every wait on the daemon, the bus and the log.
constexpr int kBound = 20000;

// The count goes up once per showPanel call, which the "open" and "default" actions trigger.
struct PanelAsked final : MonitorHost {
    int shown = 0;
    void showPanel() override { ++shown; }
};

// asked counts shutdown confirmations. balloons records each tray message as summary|body, with
// |critical appended for critical ones.
struct ConfirmAsked final : ShellUi {
    int asked = 0;
    QStringList balloons;
    void confirmShutdown() override { ++asked; }
    void trayMessage(const QString& summary, const QString& body, bool critical) override
    {
        balloons << summary + '|' + body + (critical ? "|critical" : "");
    }
};

class Alerts : public ::testing::Test {
protected:
    // The mock notification service writes every call it receives to the log. The test does not
    // start until its bus name is registered, so the first Notify cannot be lost.
    void SetUp() override
    {
        if (qEnvironmentVariable("UPS_TEST_OWN_SESSION_BUS") != "1")
            GTEST_SKIP() << "needs a session bus of its own (CTest's protect.notifications_on_session_bus)";
        test::UseLanguage("E");
        SetMonitorHost(&host);
        SetUi(&ui);
        daemon.start("/usr/bin/python3", {"-m", "dbusmock", "--template", "notification_daemon", "-l", log()});
        ASSERT_TRUE(daemon.waitForStarted(kBound));
        ASSERT_TRUE(test::WaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications");
            },
            kBound));
    }
    // The globals are cleared before the fixture's members are destroyed. The daemon may already
    // be stopped by the test that kills it.
    void TearDown() override
    {
        SetMonitorHost(nullptr);
        SetUi(nullptr);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(kBound);
        }
    }
    QString log() const { return dir.filePath("calls.log"); }
    // The log is read again on every call, and a missing log gives no lines. The method name must
    // have a space on each side, so only the method itself matches.
    QStringList calls(const QString& method) const
    {
        QFile f(log());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString& l : QString::fromUtf8(f.readAll()).split('\n'))
            if (l.contains(' ' + method + ' '))
                out << l;
        return out;
    }
    bool callsReach(const QString& method, int n) const
    {
        return test::WaitFor([&] { return calls(method).size() >= n; }, kBound);
    }
    // The mock is asked to emit ActionInvoked with signature "us" (a notification id and an action
    // key), as a click in a real daemon would.
    static void emitAction(uint id, const QString& key)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.DBus.Mock", "EmitSignal");
        m << QString("org.freedesktop.Notifications") << QString("ActionInvoked") << QString("us")
          << QVariantList{QVariant::fromValue(id), key};
        QDBusConnection::sessionBus().call(m);
    }

    test::TempProgramFolder pf;
    QTemporaryDir dir;
    QProcess daemon;
    PanelAsked host;
    ConfirmAsked ui;
};

}  // namespace

TEST_F(Alerts, OneNotificationPerConditionCountdownInPlaceActionsAndRestored)
{
    // Both events are timed from t0, so the 133 seconds between them give "2 min 13 s".
    const QDateTime t0 = clock::now();
    TellEventListeners(EventOf(event::UtilityFailure, t0));
    // The log line holds Notify's arguments in order: app name, id to replace (0 for a new
    // notification), icon, summary, body, actions, hints and timeout.
    ASSERT_TRUE(callsReach("Notify", 1));
    const QString failure = calls("Notify").at(0);
    EXPECT_TRUE(failure.contains("\"UPS Monitor\" 0 \"upsmonitor\" \"Utility power failure\" "
                                 "\"Attention! Utility Power Failure!\" [\"default\", \"Open monitor\", \"open\", "
                                 "\"Open monitor\"]"))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains("\"urgency\": 1")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("\"category\": \"device\"")) << failure.toStdString();

    // The countdown: one notification, replaced only when what it says changes.
    AlertCountdown(58);
    ASSERT_TRUE(callsReach("Notify", 2));
    AlertCountdown(58);
    // The predicate is never true, so this only runs the event loop for 300 ms.
    test::WaitFor([] { return false; }, 300);  // the service would have it by now
    ASSERT_EQ(calls("Notify").size(), 2);
    AlertCountdown(57);
    ASSERT_TRUE(callsReach("Notify", 3));
    const QStringList n = calls("Notify");
    EXPECT_TRUE(n.at(1).contains("0 \"upsmonitor\" \"Shutting down in 0:58\"")) << n.at(1).toStdString();
    EXPECT_TRUE(n.at(1).contains("\"urgency\": 2")) << n.at(1).toStdString();
    EXPECT_TRUE(n.at(1).contains("\"shutdown\", \"Shut down now\"")) << n.at(1).toStdString();
    EXPECT_TRUE(n.at(1).endsWith(" 0")) << "critical: no expiry " << n.at(1).toStdString();
    EXPECT_TRUE(n.at(2).contains("2 \"upsmonitor\" \"Shutting down in 0:57\"")) << n.at(2).toStdString();

    // Actions: "Open monitor" shows the panel, "Shut down now" asks as the menu does.
    emitAction(1, "open");
    ASSERT_TRUE(test::WaitFor([&] { return host.shown == 1; }, kBound));
    // A click on the notification itself (servers that show no buttons).
    emitAction(2, "default");
    ASSERT_TRUE(test::WaitFor([&] { return host.shown == 2; }, kBound));
    emitAction(2, "shutdown");
    ASSERT_TRUE(test::WaitFor([&] { return ui.asked == 1; }, kBound));
    emitAction(99, "open");     // not ours
    emitAction(1, "shutdown");  // only the countdown offers it
    test::WaitFor([] { return false; }, 300);
    EXPECT_EQ(host.shown, 2);
    EXPECT_EQ(ui.asked, 1);

    // The utility comes back: the failure closes, a short note says how long.
    AlertCountdown(-1);
    TellEventListeners(EventOf(event::UtilityNormal, t0.addSecs(133)));
    ASSERT_TRUE(callsReach("Notify", 4));
    ASSERT_TRUE(callsReach("CloseNotification", 2));
    const QString restored = calls("Notify").at(3);
    EXPECT_TRUE(restored.contains("\"Utility power restored\" \"Restored after 2 min 13 s\""))
        << restored.toStdString();
    EXPECT_TRUE(restored.contains("\"urgency\": 0")) << restored.toStdString();
    EXPECT_TRUE(restored.contains("[\"default\", \"Open monitor\"]")) << restored.toStdString();
    EXPECT_TRUE(calls("CloseNotification").join('\n').contains("CloseNotification 1"))
        << calls("CloseNotification").join('\n').toStdString();
    EXPECT_TRUE(calls("CloseNotification").join('\n').contains("CloseNotification 2"))
        << calls("CloseNotification").join('\n').toStdString();

    // Mail failing: one notification, updated in place, closed once mail goes.
    TellEventListeners(NoticeEvent(Notice::MailFailed, "the server mx:25 cannot be reached", t0));
    ASSERT_TRUE(callsReach("Notify", 5));
    test::WaitFor([] { return false; }, 300);  // its id is back by now
    TellEventListeners(NoticeEvent(Notice::MailGivenUp, "4", t0));
    ASSERT_TRUE(callsReach("Notify", 6));
    const QStringList mails = calls("Notify").mid(4);
    EXPECT_TRUE(mails.at(0).contains(
        "0 \"upsmonitor\" \"Mail not sent\" \"Mail not sent: the server mx:25 cannot be reached\""))
        << mails.at(0).toStdString();
    EXPECT_TRUE(mails.at(1).contains("\"Mail not sent\" \"Mail given up after 4 tries\"")) << mails.at(1).toStdString();
    EXPECT_FALSE(mails.at(1).contains(" 0 \"upsmonitor\"")) << "replaces the first: " << mails.at(1).toStdString();
    TellEventListeners(NoticeEvent(Notice::MailWorks, {}, t0));
    ASSERT_TRUE(callsReach("CloseNotification", 3));
}

// After a refused power-off "Shutting down" would be a lie: the same
// notification says the power-off failed and how to mend it, and the
// run-out count does not bring "Shutting down in 0:00" back.
TEST_F(Alerts, FailedPowerOffReplacesShuttingDown)
{
    // The script exits with code 3, so the power-off fails with a known reason.
    pf.writeFile("shut.exe", "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(pf.file("shut.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    pf.setConfig("Shutdown System", "1");
    test::ReloadSettings();
    // A countdown that has run out is shown before the shutdown runs.
    AlertCountdown(0);
    ASSERT_TRUE(callsReach("Notify", 1));
    RunShutdown();
    ASSERT_TRUE(test::WaitFor([] { return !ShutdownRunning(); }, kBound));
    // The last Notify must carry the failure and its cause at critical urgency.
    ASSERT_TRUE(callsReach("Notify", 3));
    const QString failed = calls("Notify").last();
    EXPECT_TRUE(failed.contains("\"Power-off failed\" \"Power-off failed: shut.exe ended with code 3. Monitoring "
                                "goes on.\""))
        << failed.toStdString();
    EXPECT_TRUE(failed.contains("\"urgency\": 2")) << failed.toStdString();
    // Another run-out count after the failure must add no Notify; the count stays at three.
    AlertCountdown(0);
    test::WaitFor([] { return false; }, 300);
    EXPECT_EQ(calls("Notify").size(), 3);
}

// With the setting off, neither an event nor a countdown posts anything, even after 500 ms.
TEST_F(Alerts, SwitchedOffSaysNothing)
{
    pf.setConfig("Desktop Notifications", "0");
    test::ReloadSettings();
    TellEventListeners(EventOf(event::LowBattery, clock::now()));
    AlertCountdown(30);
    test::WaitFor([] { return false; }, 500);
    EXPECT_TRUE(calls("Notify").isEmpty());
}

// The service name is gone before the event is sent, so the fallback is the only route left; low
// battery arrives as a critical balloon.
TEST_F(Alerts, NoServiceFallsBackToTheTrayBalloon)
{
    daemon.kill();
    daemon.waitForFinished(kBound);
    ASSERT_TRUE(test::WaitFor(
        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"); },
        kBound));
    TellEventListeners(EventOf(event::LowBattery, clock::now()));
    ASSERT_TRUE(test::WaitFor([&] { return !ui.balloons.isEmpty(); }, kBound));
    EXPECT_EQ(ui.balloons, QStringList({"Battery low|Attention! Low Battery!|critical"}));
}

// 133 s splits into 2 minutes and 13 seconds. Under a minute only seconds are shown.
TEST(AlertTexts, DurationsInBothLanguages)
{
    test::UseLanguage("E");
    EXPECT_EQ(DurationText(133), "2 min 13 s");
    EXPECT_EQ(DurationText(9), "9 s");
    test::UseLanguage("C");
    EXPECT_EQ(DurationText(133), "2分13秒");
}

// For the README: what a real notification daemon shows, in both languages
// (scripts/notification-screenshots.sh runs it on Xvfb with dunst).
TEST(AlertsScreenshot, FailureAndCountdownOnARealDaemon)
{
    // The test runs only when a folder is named for the images.
    const QString dir = qEnvironmentVariable("UPS_NOTIFY_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "needs a display with a notification daemon";
    for (const char* lang : {"E", "C"}) {
        test::TempProgramFolder pf;
        test::UseLanguage(lang);
        TellEventListeners(EventOf(event::UtilityFailure, clock::now()));
        AlertCountdown(58);
        test::WaitFor([] { return false; }, 1500);  // drawn by the daemon
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull());
        // Only the top-right 420 by 200 pixels of the screen grab are kept, where the daemon
        // draws. The file gets "-zh" for the Chinese run.
        const QRect area(shot.width() - 420, 0, 420, 200);
        ASSERT_TRUE(
            shot.copy(area).save(QDir(dir).filePath(QString("notifications%1.png").arg(lang[0] == 'C' ? "-zh" : ""))));
        // The daemon's notifications are cleared so the next language starts on an empty screen.
        QProcess::execute("dunstctl", {"close-all"});
    }
}
