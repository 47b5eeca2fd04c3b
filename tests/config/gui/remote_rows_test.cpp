// General Setting with the network as the port: the [Remote] rows, what OK
// stores, and the screenshots of the setting in both languages.
#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "config/serveraddress.h"
#include "platform/ini.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Collects each password the passwordEntered signal carries; it sits at namespace scope so the
// capture-less lambda can reach it.
QStringList storedPasswords;

// Saves a screenshot only when UPS_SCREENSHOT_DIR is set.
void keep(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().toImage().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

}  // namespace

TEST(RemoteRows, ShownForTheNetworkPortAndStoredWithoutThePassword)
{
    test::TempProgramFolder pf;
    // The port is NUT and [Remote] has server, UPS, user and role, but no password.
    pf.writeFile("Power.INI", "[Config]\nUPS Model=ON LINE\nCommunications Port=NUT\nLanguage=English\n"
                              "Record UPS Data=1 Minutes\n[Remote]\nServer=nas.lan:3493\nUps=rack\nUser=desk\n"
                              "Role=secondary\n");
    // Turned on for this test only and off again at its end.
    SetRemotePasswordKept(true);
    // listening is the connection's context object, so the slot is disconnected when the test
    // returns.
    QObject listening;
    QObject::connect(&RemoteLogin(), &RemoteLoginNews::passwordEntered, &listening,
                     [](const QString& pw) { storedPasswords << pw; });
    for (const char* language : {"E", "C"}) {
        test::UseLanguage(language);
        SetGeneral g;
        g.show();
        EXPECT_EQ(g.Combo2->currentText(), test::LanguageNow() == "E" ? "Network (NUT)" : "网络（NUT）");
        EXPECT_TRUE(g.TextServer->isVisible());
        EXPECT_FALSE(g.Combo5->isVisible());
        EXPECT_EQ(g.TextServer->text(), "nas.lan:3493");
        EXPECT_EQ(g.TextUps->text(), "rack");
        EXPECT_EQ(g.ComboRole->currentData().toString(), "secondary");
        EXPECT_TRUE(g.TextPassword->isVisible());
        keep(&g, test::LanguageNow() == "E" ? "port-network.png" : "port-network-zh.png");
        // Switching the port to USB hides the network rows and shows the device box again.
        g.Combo2->setEditText("USB");
        EXPECT_FALSE(g.TextServer->isVisible());
        EXPECT_TRUE(g.Combo5->isVisible());
    }
    test::UseLanguage("E");

    SetGeneral g;
    g.show();
    // An address the client could not use is refused, nothing stored.
    g.TextServer->setText("::1");
    g.TextPassword->setText("new secret");
    g.Command2->click();
    EXPECT_TRUE(storedPasswords.isEmpty());
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Remote", "Server", ""), "nas.lan:3493");

    g.TextServer->setText("[::1]:3500");
    // Index 0 of the role box is stored as "watch".
    g.ComboRole->setCurrentIndex(0);
    g.Command2->click();
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Config", "Communications Port", ""), "NUT");
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Remote", "Server", ""), "[::1]:3500");
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Remote", "Role", ""), "watch");
    // The password reaches the signal exactly once and appears nowhere in Power.INI.
    EXPECT_EQ(storedPasswords, QStringList{"new secret"});
    EXPECT_FALSE(QString::fromUtf8(test::ReadAll(pf.file("Power.INI"))).contains("new secret"));
    SetRemotePasswordKept(false);
}
