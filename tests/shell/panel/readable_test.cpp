// What a user reads on the panel: every text whole, in both languages, a
// Data view that lines up, and every part reachable on a small screen.
#include "config/loadconfig.h"
#include "gui/formtools.h"
#include "link/status.h"
#include "panel/gui/upsdata.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "shell/hooks.h"
#include "shell/objects.h"
#include "shell/upsmon.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace ups;

namespace {

class ReadableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallShellHooks();  // onto the fresh state
        SetUi(&ui);
        test::UseLanguage("E");
        panel = ui.panel();
        panel->Timer1.stop();
    }
    void TearDown() override
    {
        ui.unloadPanel();
        SetUi(nullptr);
    }
    void language(const char* code)
    {
        test::UseLanguage(code);
        Ui().applyPanelCaptions();
    }
    QLabel* label(const char* name) { return panel->findChild<QLabel*>(QLatin1String(name)); }

    test::TempProgramFolder pf;
    MonitorObjects fresh;  // the state SetUp starts afresh
    WidgetUi ui;
    UpsData* panel = nullptr;
};

// Draws a label's text as the label does, on a canvas with room around its
// contents, and says whether any ink falls outside them.
bool Clipped(const QLabel* l)
{
    const QRect cr = l->contentsRect();
    const int pad = 60;
    QImage img(cr.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const Qt::Alignment a = l->alignment();
    QRect r(pad, pad, cr.width(), cr.height());
    // Grown away from the edges the text is aligned to, so it lands where the
    // label puts it.
    if (a & Qt::AlignHCenter)
        r.adjust(-pad, 0, pad, 0);
    else if (a & Qt::AlignRight)
        r.setLeft(r.left() - pad);
    else
        r.setRight(r.right() + pad);
    if (a & Qt::AlignVCenter)
        r.adjust(0, -pad, 0, pad);
    else if (a & Qt::AlignBottom)
        r.setTop(r.top() - pad);
    else
        r.setBottom(r.bottom() + pad);
    {
        QPainter p(&img);
        p.setFont(l->font());
        p.setPen(Qt::black);
        p.drawText(r, static_cast<int>(a), l->text());
    }
    const QRect inside(pad, pad, cr.width(), cr.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0 && !inside.contains(x, y))
                return true;
    return false;
}

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b)
{
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST_F(ReadableTest, EveryTextFitsWholeInBothLanguages)
{
    for (const char* lang : {"E", "C"}) {
        language(lang);
        // The longest state texts, the countdown among them.
        struct State {
            int16_t comm, fault, output, utility;
            QString message;
        } states[] = {
            {kFalse, kFalse, kTrue, kTrue, {}}, {kTrue, kTrue, kTrue, kTrue, {}},
            {kTrue, kFalse, kFalse, kTrue, {}}, {kTrue, kFalse, kTrue, kFalse, CountdownMessage(1200)},
            {kTrue, kFalse, kTrue, kTrue, {}},
        };
        for (const State& s : states) {
            Ups().flags.CommOk = s.comm;
            Ups().flags.UpsFault = s.fault;
            Ups().flags.OutputOn = s.output;
            Ups().flags.UtilityOk = s.utility;
            Ups().publish();
            SayOnStateLine(s.message);
            panel->tick();
            EXPECT_FALSE(Clipped(label("Label2"))) << lang << ": " << label("Label2")->text().toStdString();
        }
        for (const QLabel* l : panel->findChildren<QLabel*>()) {
            if (l->text().isEmpty() || !l->pixmap().isNull())
                continue;
            EXPECT_FALSE(Clipped(l)) << lang << ": " << l->objectName().toStdString() << " \""
                                     << l->text().toStdString() << "\"";
        }

        // Both rows of the event list whole, inside the frame.
        NoteEventForPanel(EventText(0));  // "UPS Monitor Running!": a descender and a "!"
        panel->tick();
        NoteEventForPanel(EventText(11));
        panel->tick();
        auto* list = panel->findChild<QListWidget*>(QStringLiteral("List1"));
        for (int k = 0; k < 2; ++k) {
            QTextLayout layout(list->item(k)->text(), list->font());
            layout.beginLayout();
            const qreal line = layout.createLine().height();
            layout.endLayout();
            const QRect row = list->visualItemRect(list->item(k));
            EXPECT_GE(row.height(), line) << lang << " row " << k;
            EXPECT_TRUE(list->viewport()->rect().contains(row)) << lang << " row " << k;
        }
    }
}

TEST_F(ReadableTest, DataViewIsOneGridWithReadableHeadings)
{
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i);
        const QRect now = label(qPrintable("DataNow(" + n + ")"))->geometry();
        const QRect max = label(qPrintable("DataMax(" + n + ")"))->geometry();
        const QRect min = label(qPrintable("DataMin(" + n + ")"))->geometry();
        const QLabel* head = label(qPrintable("DataLb(" + QString::number(6 + i) + ")"));
        // A column shares its x; a row shares its y across the columns.
        EXPECT_EQ(max.x(), now.x()) << i;
        EXPECT_EQ(min.x(), now.x()) << i;
        EXPECT_EQ(head->x(), now.x()) << i;
        const QString first = QString::number(i / 3 * 3);
        EXPECT_EQ(min.y(), label(qPrintable("DataMin(" + first + ")"))->y()) << i;
        EXPECT_EQ(max.y(), label(qPrintable("DataMax(" + first + ")"))->y()) << i;
        EXPECT_GE(Contrast(head->palette().color(QPalette::WindowText), head->palette().color(QPalette::Window)), 4.5)
            << i;
    }
    // Row labels on the line of their cells: Now, Min, Max of each block.
    const std::pair<const char*, const char*> rows[] = {
        {"DataLb(0)", "DataNow(0)"}, {"DataLb(1)", "DataMin(0)"}, {"DataLb(2)", "DataMax(0)"},
        {"DataLb(3)", "DataNow(3)"}, {"DataLb(4)", "DataMin(3)"}, {"DataLb(5)", "DataMax(3)"},
    };
    for (auto [row, cell] : rows) {
        EXPECT_EQ(label(row)->y(), label(cell)->y()) << row;
        EXPECT_EQ(label(row)->height(), label(cell)->height()) << row;
    }
}

TEST_F(ReadableTest, SmallScreenScrollsUnderAMenuBarThatStaysOnScreen)
{
    ShowMe();
    auto* area = panel->findChild<QScrollArea*>(QStringLiteral("clientArea"));
    const QWidget* client = panel->findChild<QWidget*>(QStringLiteral("client"));
    ASSERT_TRUE(area && client);
    auto settle = [&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };

    // 1280 by 900 at a scale factor of 2.
    panel->fitToArea(QRect(0, 0, 640, 450));
    settle();
    EXPECT_LE(panel->width(), 640);
    EXPECT_LE(panel->height(), 450);
    EXPECT_TRUE(panel->menuBar()->isVisible());
    EXPECT_TRUE(panel->rect().contains(panel->menuBar()->geometry()));
    // Scrolling reaches every part of the content.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), client->width() - area->viewport()->width());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), client->height() - area->viewport()->height());
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // Room enough: the designed size, nothing to scroll.
    panel->fitToArea(QRect(0, 0, 1280, 900));
    settle();
    EXPECT_EQ(area->viewport()->size(), client->size());
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}
