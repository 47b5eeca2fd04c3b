// The About box (version, keys, the one-at-a-time rule, the panel kept
// away) and the help window (pages per language, links, find, a missing file).
#include "config/loadconfig.h"
#include "panel/gui/about.h"
#include "panel/gui/helpwindow.h"
#include "panel/help.h"
#include "panel/panelmodel.h"
#include "platform/desktop.h"
#include "shell/upsmon.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ups;

namespace {

struct Recorder : ShellUi {
    std::vector<int> cues;
    int panelShown = 0;
    void playCue(int cue) override { cues.push_back(cue); }
    void showPanelWindow() override { ++panelShown; }
};

// Runs `act` on the About box once it is up (modal).
void WhenAboutIsUp(const std::function<void(FrmAbout*)>& act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* d = dynamic_cast<FrmAbout*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(5);
}

}  // namespace

TEST(About, VersionLineAndTexts)
{
    EXPECT_EQ(ShortVersion("3.1.0.2"), "3.1.2");
    EXPECT_EQ(ShortVersion("1.0.0"), "1.0.0");
    for (const char* lang : {"E", "C"}) {
        test::TempProgramFolder pf;
        Recorder ui;
        SetUi(&ui);
        test::UseLanguage(lang);
        {
            FrmAbout about;
            EXPECT_TRUE(AboutOpen());
            const QString caption = lang[0] == 'E' ? QStringLiteral("Version：") : QStringLiteral("版本：");
            EXPECT_EQ(about.lblVersion->text(), caption + ShortVersion(QStringLiteral(UPS_VERSION)));
            EXPECT_EQ(about.lblTitle->text(),
                      lang[0] == 'E' ? QStringLiteral("UPS Monitor") : QStringLiteral("UPS监控软件"));
            EXPECT_FALSE(about.lblDisclaimer->text().isEmpty());
            EXPECT_EQ(about.windowTitle(), "About Monitor");
            EXPECT_EQ(about.size(), QSize(381, 267));
            EXPECT_EQ(ui.cues, std::vector<int>{2});
        }
        EXPECT_FALSE(AboutOpen());
        SetUi(nullptr);
    }
}

TEST(About, KeysCloseItASecondOpeningDoesNothingAndThePanelStaysAway)
{
    test::TempProgramFolder pf;
    Recorder ui;
    SetUi(&ui);
    test::UseLanguage("E");
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        ui.cues.clear();
        bool nested = false;
        WhenAboutIsUp([&](FrmAbout* d) {
            // From the tray while it is open: nothing opens, nothing plays.
            OpenAbout(nullptr);
            nested = QApplication::activeModalWidget() == d;
            // A request to show the panel is ignored while it is open.
            ShowMe();
            QTest::keyClick(d, static_cast<Qt::Key>(key));
        });
        OpenAbout(nullptr);
        EXPECT_TRUE(nested) << key;
        EXPECT_EQ(ui.cues, std::vector<int>{2}) << key;
        EXPECT_EQ(ui.panelShown, 0) << key;
        EXPECT_FALSE(AboutOpen()) << key;
        EXPECT_FALSE(PanelVisible()) << key;
    }
    SetUi(nullptr);
}

TEST(Help, PagesOfTheLanguageLinksFindAndAMissingFile)
{
    test::TempProgramFolder pf;
    // The built program folder holds the manual.
    const QString built = QStringLiteral(UPS_APP_DIR "/help");
    for (const char* lang : {"en", "zh"})
        for (const QString& f : QDir(built + "/" + lang).entryList(QDir::Files)) {
            QDir().mkpath(pf.file(QStringLiteral("help/%1").arg(lang)));
            QFile::copy(built + "/" + lang + "/" + f, pf.file(QStringLiteral("help/%1/%2").arg(lang, f)));
        }

    test::UseLanguage("E");
    EXPECT_EQ(HelpFilePath(), pf.file("help/en/index.html"));
    HelpWindow* w = ShowHelp(nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(OpenHelpWindow(), w);
    EXPECT_FALSE(w->browser()->missing());
    EXPECT_EQ(w->browser()->documentTitle(), "UPS Monitor Help");
    // It fits the screen (the test screen is smaller than its 820 by 640),
    // with room for its title bar above.
    const QRect area = w->screen()->availableGeometry();
    if (area.height() < 700) {
        EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().y() << " " << w->geometry().height();
        EXPECT_GE(w->geometry().y(), area.y() + 20);
    }
    // A link to another page.
    w->browser()->setSource(QUrl(QStringLiteral("logs.html")));
    EXPECT_EQ(w->browser()->documentTitle(), "The logs");
    EXPECT_TRUE(w->browser()->isBackwardAvailable());
    // A link to a page that is not there.
    w->browser()->setSource(QUrl(QStringLiteral("no-such-page.html")));
    EXPECT_TRUE(w->browser()->missing());
    EXPECT_TRUE(w->browser()->toPlainText().contains(pf.file("help/en/no-such-page.html")));
    w->browser()->backward();
    EXPECT_EQ(w->browser()->documentTitle(), "The logs");
    w->findBox()->setText(QStringLiteral("sqlite3"));
    EXPECT_TRUE(w->findNext());
    EXPECT_EQ(w->browser()->textCursor().selectedText(), "sqlite3");
    w->findBox()->setText(QStringLiteral("no such words here"));
    EXPECT_FALSE(w->findNext());

    // A second opening brings the same window to the page asked for.
    test::UseLanguage("C");
    EXPECT_EQ(ShowHelp(nullptr), w);
    EXPECT_EQ(w->browser()->documentTitle(), QStringLiteral("UPS监控软件 帮助"));

    // A page that is not there says which file it looked for.
    QFile::remove(pf.file("help/zh/index.html"));
    w->showPage(kHelpIndex);
    EXPECT_TRUE(w->browser()->missing());
    EXPECT_TRUE(w->browser()->toPlainText().contains(pf.file("help/zh/index.html")));
    EXPECT_TRUE(w->browser()->toPlainText().contains(QStringLiteral("不存在")));
    delete w;
}
