// The Broadcast dialog from the panel's menu, and closed with every window.
#include "config/loadconfig.h"
#include "mail/gui/setbroad.h"
#include "mail/secret.h"
#include "panel/gui/upsdata.h"
#include "platform/desktop.h"
#include "platform/trouble.h"
#include "support/configaid.h"
#include "shell/gui/widgetui.h"
#include "support/tempfolder.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Before each test: sends trouble messages to said, turns off the keychain, and sets a model and
// the English language. After each test: closes any Broadcast windows and flushes deferred
// deletes, then releases the capture.
class SetBroadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trouble::CaptureTo(&said);
        mail::SetKeychainAllowed(false);
        pf.setConfig("UPS Model", "VESPERA");
        test::UseLanguage("E");
    }
    void TearDown() override
    {
        CloseBroadcastWindows();
        // Widgets passed to deleteLater are destroyed only when their DeferredDelete events are
        // dispatched, so they are sent here before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trouble::CaptureTo(nullptr);
    }

    test::TempProgramFolder pf;
    QStringList said;
};

}  // namespace

TEST_F(SetBroadTest, ThePanelsMenuOpensItAndClosingAllWindowsClosesIt)
{
    WidgetUi ui;
    SetUi(&ui);
    QAction* item = ui.panel()->menuItem("mnuBroad");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    SetBroad* d = nullptr;
    // The dialog is modal, so the poll waits until the active modal widget is a SetBroad and keeps
    // it in d.
    ASSERT_TRUE(test::WaitFor([&] { return (d = dynamic_cast<SetBroad*>(QApplication::activeModalWidget())); }));
    // QPointer turns null once the dialog is destroyed, which lets the check below see that
    // unloadDialogs and the flushed deletes really removed it.
    QPointer<SetBroad> watch(d);
    Ui().unloadDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // The panel outlives the seam unless unloaded; its timer calls back into it.
    ui.unloadPanel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared only after the panel is unloaded and deleted, so nothing is left that still refers
    // to the UI.
    SetUi(nullptr);
}
