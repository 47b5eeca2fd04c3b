// The Configuration menu opens the settings and schedule windows, and what
// they set takes effect on the running panel.
#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "platform/ini.h"
#include "protect/monitorhost.h"
#include "schedule/gui/scheduledialogs.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Acts on the modal window as soon as it is up.
void whenUp(const std::function<void(QWidget*)>& act)
{
    // The timer has no parent and deletes itself through deleteLater once a modal widget is up;
    // until then it polls every 10 ms. It ticks inside the dialog's own event loop, so callers
    // start it before the blocking trigger() call that opens the window.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // Any modal widget counts, whatever its class, so callers that expect one window check its
        // type themselves.
        if (QWidget* d = QApplication::activeModalWidget()) {
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

// Each test gets its own program folder with the language set to Chinese before LoadConfig, so the
// panel starts with Chinese captions and a change to English can be seen.
struct ConfigMenu : ::testing::Test {
    test::TempProgramFolder pf;
    WidgetUi ui;
    UpsData* panel = nullptr;
    ConfigMenu()
    {
        SetUi(&ui);
        pf.setConfig("Language", "Chinese");
        LoadConfig();
        panel = ui.panel();
        // With the panel's timer stopped, only the tests' own steps change the panel while the
        // dialogs run.
        panel->Timer1.stop();
    }
    ~ConfigMenu() override
    {
        // This runs for every test, including the exit test, which has already unloaded the panel
        // itself.
        ui.unloadPanel();
        SetUi(nullptr);
    }
};

}  // namespace

TEST_F(ConfigMenu, EachItemOpensItsWindow)
{
    // Each pair is a menu item's object name and the object name of the modal window it opens,
    // spelled as the code spells them.
    const std::pair<const char*, const char*> items[] = {
        {"mnuGeneral", "SetGeneral"},
        {"mnuShedule", "SetShedule"},
        {"mnuShutPts", "SetShutPara"},
        {"mnuShutSet", "SetShutSeq"},
    };
    for (const auto& [item, window] : items) {
        QString opened;
        // Queued before the trigger, because trigger() stays in the dialog's loop until this
        // reject closes it.
        whenUp([&](QWidget* d) {
            opened = d->objectName();
            static_cast<QDialog*>(d)->reject();
        });
        // Stopping here matters: a greyed item would open nothing, and the poll would keep waiting
        // for a window.
        ASSERT_TRUE(panel->menuItem(item)->isEnabled()) << item;
        panel->menuItem(item)->trigger();
        EXPECT_EQ(opened, window) << item;
    }
    // Broadcast Setting opens a window that does not block; its own tests open it.
    EXPECT_TRUE(panel->menuItem("mnuBroad")->isEnabled());
}

TEST_F(ConfigMenu, ANewLanguageReCaptionsThePanelAtOnce)
{
    // The fixture started in Chinese, so the caption is still the Chinese one before the change.
    ASSERT_EQ(panel->menuItem("mnuGeneral")->text(), QString::fromUtf8("基本设置"));
    whenUp([](QWidget* d) {
        auto* g = dynamic_cast<SetGeneral*>(d);
        ASSERT_NE(g, nullptr);
        // Choosing English and clicking Command2 closes the window with the language stored; the
        // checks after trigger() returns show the panel already recaptioned.
        g->Combo4->setCurrentText("English");
        g->Command2->click();
    });
    panel->menuItem("mnuGeneral")->trigger();
    EXPECT_EQ(test::LanguageNow(), "E");
    EXPECT_EQ(panel->menuItem("mnuGeneral")->text(), "General Settings");
    EXPECT_EQ(panel->findChild<QMenu*>("mnuconfig")->title(), "Configuration(&C)");
}

TEST_F(ConfigMenu, HidingThePanelClosesAnOpenWindowAsCancel)
{
    pf.setConfig("AC Fail", "5");
    // The stored value is read before the window opens; the 9 typed below must not reach the file.
    const QString before = ini::Read(pf.file("Power.INI"), "Config", "AC Fail", "");
    whenUp([](QWidget* d) {
        auto* p = dynamic_cast<SetShutPara*>(d);
        ASSERT_NE(p, nullptr);
        p->Text4->setText("9");
        // Hiding the panel from inside the window's loop must close it as a cancel, so trigger()
        // returns and nothing is saved.
        HideMe();
    });
    panel->menuItem("mnuShutPts")->trigger();
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Config", "AC Fail", ""), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ConfigMenu, AnExitWhileAWindowIsOpenClosesItAndThePanel)
{
    // What the exit does (the shutdown sequence's included), from a timer
    // while the schedule window and its task window are modal.
    whenUp([this](QWidget* d) {
        // Only the schedule window acts; the cast also keeps this step from acting on any other
        // modal window. Command3 opens the task window, and the nested whenUp runs the exit steps
        // inside that window's loop.
        if (auto* s = dynamic_cast<SetShedule*>(d)) {
            whenUp([this](QWidget*) {
                ui.unloadDialogs();
                ui.unloadPanel();
            });
            s->Command3->click();
        }
    });
    // QPointer goes null when the panel is destroyed, so the check below proves deletion rather
    // than mere hiding.
    QPointer<UpsData> watched = panel;
    panel->menuItem("mnuShedule")->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The panel's deletion is deferred, so pending DeferredDelete events are sent before watched
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // The fixture's pointer no longer refers to a live panel once it is deleted.
    panel = nullptr;
}
