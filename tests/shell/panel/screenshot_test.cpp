// Renders the panel as a user sees it. With UPS_SCREENSHOT_DIR set the images
// are kept there (docs/ holds the current ones); on a screen of twice the
// pixel density their names end in "@2x".
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "gui/formtools.h"
#include "lang/strings.h"
#include "link/status.h"
#include "panel/gui/upsdata.h"
#include "platform/clock.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// "" on a normal screen, "@2x" on one of twice the density.
QString DensitySuffix()
{
    const qreal r = qApp->devicePixelRatio();
    return r == 1 ? QString() : QStringLiteral("@%1x").arg(r);
}

// The panel in `language`; fitted into `area` when one is given, as on a
// screen that small. `events` are the texts of its list, oldest first.
QImage renderPanel(const char* language, const QRect& area = {}, QStringList events = {})
{
    test::UseLanguage(language);
    ups::test::SetModelKey("VESPERA");
    Ups().status.ModelName = "VESPERA 3000";
    Ups().status.Manufacturer = "KORVEN";
    Ups().status.Revision = "3.1.2";
    Ups().flags = {};
    Ups().flags.CommOk = Ups().flags.UtilityOk = Ups().flags.OutputOn = kTrue;
    Ups().publish();

    WidgetUi ui;
    SetUi(&ui);
    UpsData* panel = ui.panel();
    panel->Timer1.stop();
    const float in[] = {218, 221, 224, 219.5f, 220};
    for (float v : in) {
        Ups().status.InVolt = v;
        Ups().status.OutVolt = 220;
        Ups().status.LoadPct = v - 185;
        Ups().status.BattCharge = 100;
        Ups().status.Frequency = 49.9f + (v - 220) / 20;
        Ups().status.Temperature = 31.5f;
        Ups().publish();
        for (int i = 0; i < 11; ++i)
            panel->tick();
    }
    if (events.isEmpty())
        events = {EventText(0), EventText(11)};
    for (qsizetype e = 0; e < events.size(); ++e) {
        clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(9, 30, 12 + 2 * static_cast<int>(e))));
        NoteEventForPanel(events[e]);
        panel->tick();
    }
    for (int i = 0; i < 10; ++i)
        panel->tick();
    panel->selectView(UpsData::View::Data);
    panel->show();
    if (area.isValid()) {
        panel->fitToArea(area);
        QCoreApplication::sendPostedEvents();  // lays the scroll bars out
    }
    const QImage img = panel->grab().toImage();
    ui.unloadPanel();
    SetUi(nullptr);
    return img;
}

}  // namespace

TEST(PanelScreenshot, RendersInBothLanguagesWithChineseGlyphs)
{
    // Missing glyphs would show as empty boxes.
    const QFontMetrics fm(CaptionFont(16, true));
    for (char32_t c : {U'系', U'统', U'监', U'控', U'最', U'值', U'：'})
        EXPECT_TRUE(fm.inFontUcs4(c)) << static_cast<unsigned>(c);

    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    const qreal ratio = qApp->devicePixelRatio();
    for (const char* lang : {"E", "C"}) {
        test::TempProgramFolder pf;
        const QImage img = renderPanel(lang);
        ASSERT_FALSE(img.isNull());
        EXPECT_GE(img.width(), 690 * ratio);
        EXPECT_GE(img.height(), 520 * ratio);
        if (!dir.isEmpty()) {
            const QString name = lang[0] == 'E' ? "/panel-en" : "/panel-zh";
            EXPECT_TRUE(img.save(QString::fromLocal8Bit(dir) + name + DensitySuffix() + ".png"));
        }
    }
    if (ratio > 1 && !dir.isEmpty()) {
        // A 1280 by 900 screen at this density: the content scrolls.
        test::TempProgramFolder pf;
        const QImage small = renderPanel("E", QRect(0, 0, qRound(1280 / ratio), qRound(900 / ratio)));
        EXPECT_TRUE(small.save(QString::fromLocal8Bit(dir) + "/panel-small-screen" + DensitySuffix() + ".png"));
    }
}

// The first start's two entries in the list: where the settings went and
// what Detect found (the README's pictures).
TEST(PanelScreenshot, FirstStart)
{
    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    for (const char* lang : {"E", "C"}) {
        test::TempProgramFolder pf;
        const bool zh = lang[0] == 'C';
        auto caption = [zh](const char* row) { return CaptionFor(CaptionWindow::Panel, QLatin1String(row), zh); };
        const QString found =
            zh ? "/dev/ttyUSB0 上的 ON LINE：LINE-SIM OL-2000" : "ON LINE on /dev/ttyUSB0: LINE-SIM OL-2000";
        const QImage img = renderPanel(lang, {},
                                       {caption("FirstStartWritten").arg("~/.config/upsmonitor/Power.INI"),
                                        caption("FirstStartDetect").arg(found)});
        ASSERT_FALSE(img.isNull());
        if (!dir.isEmpty()) {
            EXPECT_TRUE(img.save(QString::fromLocal8Bit(dir) + (zh ? "/first-start-zh" : "/first-start") +
                                 DensitySuffix() + ".png"));
        }
    }
}

TEST(PanelScreenshot, TrayPicturesAreDistinct)
{
    QImage sheet(4 * 80, 80, QImage::Format_ARGB32);
    sheet.fill(QColor(0xd0, 0xd0, 0xd0));
    QList<QImage> pics;
    for (int i = 1; i <= 4; ++i) {
        const QImage p = WidgetUi::trayPicture(i).pixmap(16, 16).toImage();
        EXPECT_EQ(p.size(), QSize(16, 16) * qApp->devicePixelRatio());
        for (const QImage& other : pics)
            EXPECT_NE(p, other) << i;
        pics << p;
        QPainter(&sheet).drawImage(QRect((i - 1) * 80 + 8, 8, 64, 64), p);
    }
    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(sheet.save(QString::fromLocal8Bit(dir) + "/tray-icons" + DensitySuffix() + ".png"));
    }
}
