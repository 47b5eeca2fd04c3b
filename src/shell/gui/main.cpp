#include "link/status.h"
#include "platform/unixsignals.h"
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
    // A logout or kill runs the orderly exit on this thread.
    ups::InstallTerminationHandler([&] {
        if (mon.started())
            mon.ExitMonitor();
        else
            QCoreApplication::exit(0);
    });
    if (!mon.Init_Load())
        return 0;
    if (ups::Exiting)
        return 0;  // asked to end while start-up still had a window open
    const int rc = app.exec();
    mon.ExitMonitor();
    ups::SetUi(nullptr);
    return rc;
}
