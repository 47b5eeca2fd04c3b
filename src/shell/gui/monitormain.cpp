#include "shell/gui/monitormain.h"

#include "config/detect.h"
#include "config/firststart.h"
#include "config/gui/porttest.h"
#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/status.h"
#include "mail/mailer.h"
#include "net/client.h"
#include "platform/progdir.h"
#include "platform/servicecheck.h"
#include "platform/unixsignals.h"
#include "protect/eventprogram.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "shell/cmdline.h"
#include "shell/objects.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace ups {
namespace {

// The first start looks for the UPS in the background, keeps what it finds
// and says in the panel's list what it found or tried.
void DetectAtFirstStart(Detector& detector)
{
    detector.start(DetectDevices(), nullptr, [](const DetectResult& r) {
        if (r.found && StoreDetected(*r.found))
            LoadConfig();
        NoteEventForPanel(CaptionFor(CaptionWindow::Panel, QStringLiteral("FirstStartDetect"), InChinese())
                              .arg(DetectResultWords(r)));
    });
}

}  // namespace

int RunMonitor(int argc, char** argv, const std::function<void(UpsMon&)>& beforeStart)
{
    // --help, --version and --paths answer without a display.
    ups::CommandLine cl = ups::ParseCommandLine(argc, argv);
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "upsmonitor: %s\nTry 'upsmonitor --help'.\n", qPrintable(cl.error));
        return 2;
    }
    if (cl.help) {
        std::fputs(qPrintable(ups::UsageText()), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s\n", qPrintable(ups::VersionText()));
        return 0;
    }
    [[maybe_unused]] ups::MonitorObjects objects;  // lives as long as the run
    // Two monitors on one port garble each other's replies: where the system
    // service watches the UPS, the session's copy reads it from the service.
    if (cl.autostart && ups::MonitorServiceActive()) {
        std::fprintf(stderr, "upsmonitor: the service upsmonitor.service watches the UPS; following it over "
                             "the network\n");
        ups::net::FollowLocalService();
    }
    ups::SetLayout(ups::DecideLayout(ups::CurrentPathFacts(cl.folder)));
    if (cl.paths) {
        for (const QString& line : ups::PathReport())
            std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    if (cl.testHook) {
        int coreArgc = 1;
        QCoreApplication core(coreArgc, cl.rest.data());
        return ups::RunTestHook();
    }

    int qtArgc = static_cast<int>(cl.rest.size()) - 1;
    QApplication app(qtArgc, cl.rest.data());
    if (qtArgc > 1) {
        std::fprintf(stderr, "upsmonitor: unknown argument '%s'\nTry 'upsmonitor --help'.\n", cl.rest[1]);
        return 2;
    }
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName(QStringLiteral("upsmonitor"));
    app.setApplicationVersion(QStringLiteral(UPS_VERSION));
    app.setDesktopFileName(QStringLiteral("upsmonitor"));  // the menu entry's icon and name
    // Without its folders the monitor would run on defaults and log nothing:
    // a service that looks healthy while it protects nothing.
    if (QString why; !ups::PrepareFolders(&why)) {
        std::fprintf(stderr, "upsmonitor: the monitor is not started\n");
        if (!ups::Headless())
            QMessageBox::warning(nullptr, QStringLiteral("UPS Monitor"),
                                 QStringLiteral("The monitor is not started: %1.").arg(why));
        return 1;
    }

    ups::WidgetUi ui;
    ups::SetUi(&ui);
    ups::UpsMon mon;
    if (cl.show)
        mon.showAtStart();
    if (beforeStart)
        beforeStart(mon);
    // A logout or kill runs the orderly exit on this thread. Once the
    // shutdown sequence has begun it is the exit: it runs to its end (UPS
    // turn-off, exit entry, shutdown helper) and then ends the process.
    ups::InstallTerminationHandler([&] {
        if (ups::ShutdownRunning()) {
            ups::ExitAfterShutdown();
            return;
        }
        if (mon.started())
            mon.ExitMonitor();
        else
            QCoreApplication::exit(0);
    });
    int rc = 0;
    if (!mon.Init_Load()) {
        if (mon.handedOver())
            return 0;
        ui.waitForMessageBoxes();  // the second copy's box
        return ui.unattended() ? 1 : 0;
    }
    ups::Detector firstDetect;
    if (mon.firstStart())
        DetectAtFirstStart(firstDetect);
    if (!mon.exiting())  // else asked to end while start-up still had a window open
        rc = app.exec();
    mon.ExitMonitor();
    ups::FinishEventProgramAtExit();
    // Mails still queued get one bounded try (none after the shutdown sequence).
    ups::mail::FinishAtExit();
    // The exit leaves its windows and menus to the event loop; it has
    // stopped, so they go here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ups::SetUi(nullptr);
    return rc;
}

}  // namespace ups
