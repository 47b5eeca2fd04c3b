// The tray icon and its tip as a person sees them: the lost link while a box
// waits for OK, and mail failures while the monitor runs.
#include "config/loadconfig.h"
#include "mail/mailer.h"
#include "panel/gui/upsdata.h"
#include "platform/ini.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"
#include "support/smtpserver.h"
#include "support/tempfolder.h"
#include "support/whenup.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Boxes wait for OK as on a person's desktop (offscreen, the widget UI
// would write them to standard error instead).
struct PersonUi : WidgetUi {
    // Returning false makes message boxes wait for a button, so the test can click OK itself.
    bool unattended() const override { return false; }
};

}  // namespace

TEST(TrayTip, TheLostLinkShowsWhileTheStartBoxWaitsForOk)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "COM1");
    // COM1 is mapped to a file that is never created in the temp folder, and start-up reports a
    // port error box that names that path.
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", pf.file("ttyGone"));
    PersonUi ui;
    SetUi(&ui);
    bool answered = false, lostShown = false;
    QString text;
    // The handler runs while the error box is still open. It waits up to 20 s for tray icon 4 and
    // the lost-link tip and only then clicks OK, so this test proves the tray updates while the
    // box is modal.
    test::WhenUp<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        lostShown = test::WaitFor(
            [&] {
                // Host() is checked first because it can still be null before the monitor has
                // started.
                return Host() && Host()->trayIconIndex() == 4 &&
                       ui.trayTip().startsWith("Communications Failure With UPS!");
            },
            20000);
        box->button(QMessageBox::Ok)->click();
        answered = true;
    });
    UpsMon mon;
    ASSERT_TRUE(mon.Init_Load());
    // 30 s covers the handler's own 20 s wait plus start-up.
    ASSERT_TRUE(test::WaitFor([&] { return answered; }, 30000));
    EXPECT_TRUE(text.startsWith("Communications Port Error! \n" + pf.file("ttyGone"))) << text.toStdString();
    EXPECT_TRUE(lostShown) << "icon " << mon.trayIconIndex() << ", tip " << ui.trayTip().toStdString();
    mon.ExitMonitor();
    SetUi(nullptr);
}

TEST(TrayTip, MailFailuresShowInTheEventListAndTheTipOncePerKind)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the log's template
    // Nothing listens on this port, so every attempt fails with the "cannot be reached" line
    // below.
    const int port = test::ClosedPort();
    const QString ini = pf.file("Power.INI");
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "USB");
    pf.setConfig("Enable Email", "1");
    ini::Write(ini, "Mail", "Server", "127.0.0.1");
    ini::Write(ini, "Mail", "Port", QString::number(port));
    ini::Write(ini, "Mail", "Security", "none");
    ini::Write(ini, "Mail", "From", "ups@example.com");
    ini::Write(ini, "Message", "Set0", "admin@example.com");
    ini::Write(ini, "Message", "Set1", "on battery");
    WidgetUi ui;
    SetUi(&ui);
    UpsMon mon;
    ASSERT_TRUE(mon.Init_Load());
    // Shortens the three delays to 100 ms so the whole series of retries ends within the waits
    // below.
    mail::SetTimingForTest({}, 0, {100, 100, 100});
    const QString line = QStringLiteral("Mail not sent: the server 127.0.0.1:%1 cannot be reached").arg(port);
    const QListWidget* list = ui.panel()->findChild<QListWidget*>("List1");
    ASSERT_NE(list, nullptr);
    // Accepts the failure line in either of the first two rows of the event list.
    const auto shown = [&] { return list->item(0)->text().endsWith(line) || list->item(1)->text().endsWith(line); };

    mail::Request(1);
    EXPECT_TRUE(test::WaitFor(shown, 20000));
    ASSERT_TRUE(test::WaitFor([&] { return mail::Waiting() == 0; }, 20000));
    mail::Request(3);  // fails the same way: nothing more is said
    ASSERT_TRUE(test::WaitFor([&] { return mail::Waiting() == 0; }, 20000));
    // The tip keeps the failure line after the second request.
    EXPECT_TRUE(test::WaitFor([&] { return ui.trayTip().endsWith(line); }, 5000)) << ui.trayTip().toStdString();

    QStringList lines;
    ASSERT_TRUE(LoadEventLines(lines));
    // Two requests failed the same way, yet the log holds one "not sent" line and one give-up
    // line, so each kind is written only once.
    EXPECT_EQ(lines.filter("Mail not sent").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Mail given up after 4 tries").size(), 1) << lines.join('\n').toStdString();
    // The monitor exits before the UI is cleared.
    mon.ExitMonitor();
    SetUi(nullptr);
}
