// The exit items run inside the menu that delivers their click: the exit
// must leave that menu alive until the event loop has it back.
#include "link/status.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"
#include "support/tempfolder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace ups;

TEST(ExitMenu, ExitUpsFromTheOpenSystemMenuLeavesTheMenuToTheEventLoop)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the record template
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "USB");
    WidgetUi ui;
    SetUi(&ui);
    {
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        ShowMe();
        QPointer<UpsData> panel = ui.panel();
        ASSERT_TRUE(panel && panel->isVisible());

        QPointer<QMenu> sys = panel->findChild<QMenu*>(QStringLiteral("mnuSystem"));
        QAction* exit = panel->menuItem(QStringLiteral("mnuExitUps"));
        ASSERT_TRUE(sys && exit);
        sys->popup(panel->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sys.data()));
        sys->setActiveAction(exit);
        QTest::keyClick(sys.data(), Qt::Key_Return);  // the click is delivered inside the menu

        EXPECT_TRUE(mon.exiting());
        EXPECT_FALSE(sys.isNull());  // still alive when its handler returned
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(panel.isNull());
        EXPECT_TRUE(sys.isNull());
        mon.ExitMonitor();  // the host's own unload: no second entry
    }
    SetUi(nullptr);

    QStringList lines;
    ASSERT_TRUE(LoadEventLines(lines));
    EXPECT_EQ(lines.filter(QStringLiteral("UPS Monitor Exit!")).size(), 1) << lines.join('\n').toStdString();
}
