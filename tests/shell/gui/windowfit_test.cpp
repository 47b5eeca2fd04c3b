// Every window on small and dense screens: it fits the screen's free area,
// and a form that cannot shrink scrolls so that all of it can be reached.
// CTest runs it on 1366x768 and 1920x1080 screens at scale 1, 1.5 and 2.
#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "mail/gui/setbroad.h"
#include "panel/gui/about.h"
#include "panel/gui/helpwindow.h"
#include "protect/closedfiles.h"
#include "protect/events.h"
#include "protect/gui/confirm.h"
#include "protect/gui/recclose.h"
#include "protect/monitorhost.h"
#include "records/gui/recviewers.h"
#include "schedule/gui/scheduledialogs.h"
#include "shell/gui/widgetui.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Pairs a name for failure messages with a factory, so each window is built only after the
// language for that pass has been loaded.
struct Window {
    const char* name;
    std::function<QWidget*()> make;
};

// Everything inside `w` can be brought into view: a scroll area's bars
// reach the whole of its content.
void ExpectReachable(QWidget* w, const char* name)
{
    // The bars must cover at least the overflow: content 900 high in a 600 high viewport needs a
    // vertical maximum of at least 300. Hidden areas and areas without content are skipped.
    for (QScrollArea* a : w->findChildren<QScrollArea*>()) {
        if (!a->widget() || !a->isVisible())
            continue;
        EXPECT_GE(a->horizontalScrollBar()->maximum(), a->widget()->width() - a->viewport()->width()) << name;
        EXPECT_GE(a->verticalScrollBar()->maximum(), a->widget()->height() - a->viewport()->height()) << name;
    }
}

}  // namespace

TEST(WindowFit, EveryWindowFitsTheFreeArea)
{
    // The platform string names its screens only when CTest sets up a fit run; anywhere else the
    // test is skipped.
    if (!qgetenv("QT_QPA_PLATFORM").contains("/screens/"))
        GTEST_SKIP() << "CTest runs it on the screens it names (fit.*)";
    test::TempProgramFolder pf;
    // Both languages are tried because their texts have different lengths, and the window sizes
    // change with them.
    for (const char* language : {"English", "Chinese"}) {
        pf.setConfig("Language", language);
        LoadConfig();
        WidgetUi ui;
        SetUi(&ui);
        const Window windows[] = {
            {"panel", [&] { return static_cast<QWidget*>(ui.panel()); }},
            {"SetGeneral", [] { return new SetGeneral; }},
            {"SetShutPara", [] { return new SetShutPara; }},
            {"SetShutSeq", [] { return new SetShutSeq; }},
            {"SetBroad", [] { return new SetBroad; }},
            {"SetShedule", [] { return new SetShedule; }},
            {"SetTask", [] { return new SetTask(nullptr, QStringLiteral("2026-12-14")); }},
            {"ViewDate", [] { return new ViewDate; }},
            {"RecData", [] { return new RecData(ClassifyOutageEvent); }},
            {"RecEvent", [] { return new RecEvent; }},
            {"RecClose", [] { return new RecClose; }},
            {"Confirm", [] { return new ConfirmDialog; }},
            {"About", [] { return new FrmAbout; }},
            {"Help", [] { return new HelpWindow; }},
        };
        // The available geometry leaves out the areas the desktop reserves for itself, such as
        // panels.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (const Window& w : windows) {
            QWidget* window = w.make();
            window->show();
            // Processing events lets the show and the layout settle before the frame is measured.
            QCoreApplication::processEvents();
            // The frame geometry includes the window decorations, so a title bar that leaves the
            // area also fails the check.
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(area.contains(frame))
                << language << " " << w.name << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                << frame.height() << " in " << area.width() << "x" << area.height();
            ExpectReachable(window, w.name);
            window->hide();
            // The panel belongs to ui and is released by unloadPanel below; every other window was
            // built here and is deleted here.
            if (window != ui.panel())
                delete window;
        }
        ui.unloadPanel();
        // Flushing deferred deletes before clearing the UI means no panel is left over into the
        // next language.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetUi(nullptr);
    }
}
