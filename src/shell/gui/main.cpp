#include "link/status.h"
#include "mail/mailer.h"
#include "platform/unixsignals.h"
#include "protect/monitorhost.h"
#include "protect/shutdown.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName(QStringLiteral("upsmonitor"));

    ups::WidgetUi ui;
    ups::SetUi(&ui);
    ups::UpsMon mon;
    // A logout or kill runs the orderly exit on this thread. Once the
    // shutdown sequence has begun it is the exit: it runs to its end (UPS
    // turn-off, exit entry, shutdown helper) and then ends the process.
    ups::InstallTerminationHandler([&] {
        if (ups::ShutdownRunning())
            return;
        if (mon.started())
            mon.ExitMonitor();
        else
            QCoreApplication::exit(0);
    });
    int rc = 0;
    if (!mon.Init_Load())
        return 0;
    if (!ups::Exiting)  // else asked to end while start-up still had a window open
        rc = app.exec();
    mon.ExitMonitor();
    // Mails still queued get one bounded try (none after the shutdown sequence).
    ups::mail::FinishAtExit();
    // The exit leaves its windows and menus to the event loop; it has
    // stopped, so they go here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ups::SetUi(nullptr);
    return rc;
}
