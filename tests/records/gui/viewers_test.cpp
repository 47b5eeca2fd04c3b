// The record viewers over a real month file: lines newest first, Clear of
// the viewer's own table only and after a Yes, the resize rule, the chart.
#include "config/loadconfig.h"
#include "platform/clock.h"
#include "records/gui/readingschart.h"
#include "records/gui/recviewers.h"
#include "records/records.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTableWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Each test gets a fresh temporary program folder with a copy of the application's ups.mdb in its
// data subfolder, and language "E". pf is a member, so the folder lasts exactly as long as the
// test.
class Viewers : public ::testing::Test {
protected:
    test::TempProgramFolder pf;
    void SetUp() override
    {
        // QFile::copy does not create missing folders, so the data folder is made first. The
        // copy's result is not checked; a failed copy shows up later as failing LogData or
        // LogEvent asserts.
        QDir().mkpath(pf.file("data"));
        QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), pf.file("data/ups.mdb"));
        test::UseLanguage("E");
    }

    // Logs one reading with the given input voltage and fixed values for the other fields: 221.6,
    // 50, 0, 13.7, 32.3. The CSV header at 505 names them output voltage, frequency, load, battery
    // voltage and temperature. ASSERT_TRUE in this void helper ends only the helper on failure,
    // not the calling test.
    static void logData(float in) { ASSERT_TRUE(LogData({in, 221.6f, 50, 0, 13.7f, 32.3f})); }
};

// Answers the Clear question as soon as it is up; counts the questions.
struct Answer {
    // Counts poll ticks that found a modal box. One click gives 1 because the button press closes
    // the box before the next tick.
    int asked = 0;
    explicit Answer(QMessageBox::StandardButton button)
    {
        // The timer has no parent; the destructor owns it. It polls every 5 ms because click() on
        // Clear opens the question in its own modal loop, and only that loop's timers can answer
        // it.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++asked;
                // Clear must default to No, so pressing Enter by mistake keeps the records.
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                box->button(button)->click();
            }
        });
        poll->start(5);
        timer = poll;
    }
    // Deleting the timer stops the polling, so each Answer covers only the clicks inside its
    // braces.
    ~Answer() { delete timer; }
    QTimer* timer;
};

}  // namespace

// Language "C" changes the labels and button text, but the window titles stay "Record Date" and
// "Record Event".
TEST_F(Viewers, ListTheMonthNewestFirstInTheirLineForms)
{
    test::UseLanguage("C");
    clock::setFixed(QDateTime(QDate(2004, 9, 6), QTime(17, 53, 20)));
    logData(223.9f);
    ASSERT_TRUE(LogEvent(QStringLiteral("市电中断")));
    // The second reading and event are logged at 17:54:20. Newest first, they come out as
    // lines[0].
    clock::advanceSeconds(60);
    logData(0);
    ASSERT_TRUE(LogEvent(QStringLiteral("市电正常")));

    RecData data(nullptr);
    const QStringList lines = data.listed();
    ASSERT_EQ(lines.size(), 2);
    // Each of the eight fields is padded to 14 characters, for example "2004-09-06" plus four
    // spaces. So every line is 8 × 14 = 112 characters, which the loop at 262 checks.
    EXPECT_EQ(lines[0], QStringLiteral("2004-09-06    17:54:20      0             221.6         50            "
                                       "0             13.7          32.3          "));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2004-09-06    17:53:20      223.9         221.6 ")));
    for (const QString& l : lines)
        EXPECT_EQ(l.size(), 112);
    EXPECT_TRUE(data.Edit->uniformItemSizes());
    EXPECT_EQ(data.findChild<QLabel*>("Label1(2)")->text(), QStringLiteral("输入电压"));
    EXPECT_EQ(data.Command1->text(), QStringLiteral("清除"));
    EXPECT_EQ(data.windowTitle(), "Record Date");

    RecEvent events;
    // Event lines use a different form: date, five spaces, time, five spaces, then the text as
    // logged.
    EXPECT_EQ(events.listed(), (QStringList{QStringLiteral("2004-09-06     17:54:20     市电正常"),
                                            QStringLiteral("2004-09-06     17:53:20     市电中断")}));
    EXPECT_EQ(events.findChild<QLabel*>("Label1(2)")->text(), QStringLiteral("事件"));
    EXPECT_EQ(events.windowTitle(), "Record Event");
}

TEST_F(Viewers, ClearAsksThenEmptiesOnlyItsOwnTableEvenWhileTheMonitorLogs)
{
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 1)));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LogEvent(QStringLiteral("event %1").arg(i)));
        logData(220 + i);
    }
    RecEvent events;
    ASSERT_EQ(events.listed().size(), 3);
    {
        // Answering No leaves all three events in the view and in the file.
        Answer no(QMessageBox::No);
        events.Command1->click();
        EXPECT_EQ(no.asked, 1);
    }
    EXPECT_EQ(events.listed().size(), 3);
    EXPECT_TRUE(HasEventRecords());

    // A fourth data row is logged between the two clicks. Clearing events must keep it: 303 reads
    // back 4 rows.
    logData(230);  // the monitor logs while the viewer is open
    {
        Answer yes(QMessageBox::Yes);
        events.Command1->click();
        EXPECT_EQ(yes.asked, 1);
    }
    EXPECT_TRUE(events.listed().isEmpty());
    EXPECT_FALSE(HasEventRecords());
    std::vector<DataRow> rows;
    ASSERT_TRUE(ReadDataRows(rows));
    EXPECT_EQ(rows.size(), 4u);

    // Now the data viewer clears its own table; an empty one asks nothing.
    ASSERT_TRUE(LogEvent(QStringLiteral("after")));
    RecData data(nullptr);
    ASSERT_EQ(data.listed().size(), 4);
    {
        Answer yes(QMessageBox::Yes);
        data.Command1->click();
        EXPECT_EQ(yes.asked, 1);
    }
    EXPECT_TRUE(data.listed().isEmpty());
    EXPECT_FALSE(HasDataRecords());
    // The "after" event survives clearing the data table, so each viewer empties only its own
    // table.
    EXPECT_TRUE(HasEventRecords());
    {
        // With no rows left, Clear asks nothing: asked stays 0.
        Answer yes(QMessageBox::Yes);
        data.Command1->click();
        EXPECT_EQ(yes.asked, 0);
    }
}

TEST_F(Viewers, FirstDayOfAMonthOpensEmptyWhateverEarlierMonthsHold)
{
    clock::setFixed(QDateTime(QDate(2026, 11, 30), QTime(23, 59, 0)));
    ASSERT_TRUE(LogEvent(QStringLiteral("last month")));
    logData(220);
    // The clock moves past midnight into December after a November reading and event. Only the
    // current month is shown, so lists and chart open empty.
    clock::setFixed(QDateTime(QDate(2026, 12, 1), QTime(0, 0, 30)));
    RecData data(nullptr);
    RecEvent events;
    EXPECT_TRUE(data.listed().isEmpty());
    EXPECT_TRUE(events.listed().isEmpty());
    EXPECT_TRUE(data.chart()->plot()->data().empty());
    // December's month file exists once the viewers have opened, though nothing was logged in
    // December.
    EXPECT_TRUE(QFileInfo::exists(MonthFilePath(QDate(2026, 12, 1))));
}

TEST_F(Viewers, ResizingKeepsTheButtonsCentredAboveTheBottomEdge)
{
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    RecEvent events;
    events.show();
    for (const QSize size : {QSize(700, 500), QSize(420, 260)}) {
        events.resize(size);
        // Lets the resize events reach the window's layout before positions are read.
        QCoreApplication::processEvents();
        const int w = events.width(), h = events.height();
        // The buttons' bottom edge sits 10 px above the window's. At width 700, Command1 ends at x
        // = 337 and Command2 starts at x = 363, 13 px either side of the centre.
        EXPECT_EQ(events.Command1->y(), h - events.Command1->height() - 10) << w;
        EXPECT_EQ(events.Command2->y(), events.Command1->y());
        EXPECT_EQ(events.Command1->x() + events.Command1->width(), w / 2 - 13);
        EXPECT_EQ(events.Command2->x(), w / 2 + 13);
        // The tabs fill the rest: 200 twips narrower than the window.
        const QRect tabs(events.tabs()->mapTo(&events, QPoint(0, 0)), events.tabs()->size());
        EXPECT_EQ(tabs.width(), w - 13);
        // The tabs end 20 px above the buttons' top edge, leaving a 10 px gap between tabs and
        // buttons.
        EXPECT_EQ(tabs.bottom() + 1, h - events.Command1->height() - 20);
        // Save keeps to the left, clear of the other two.
        EXPECT_EQ(events.Command3->y(), events.Command1->y());
        EXPECT_LT(events.Command3->x() + events.Command3->width(), events.Command1->x());
    }
}

TEST_F(Viewers, ChartShowsTheMonthWithFailuresAndTheValuesUnderThePointer)
{
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
    // 120 readings one minute apart from 08:00. Readings 30 to 49 (08:30 to 08:49) have 0 V input.
    // The failure is logged at 08:30 and the restore at 08:50.
    for (int i = 0; i < 120; ++i) {
        if (i == 30) {
            ASSERT_TRUE(LogEvent(QStringLiteral("Attention! Utility Power Failure!")));
        }
        if (i == 50) {
            ASSERT_TRUE(LogEvent(QStringLiteral("市电正常")));  // logged in the other language
        }
        logData(i >= 30 && i < 50 ? 0 : 220);
        clock::advanceSeconds(60);
    }
    const auto classify = [](const QString& t) {
        return t.startsWith(QLatin1String("Attention!")) ? OutageMark::Start
               : t == QStringLiteral("市电正常")         ? OutageMark::End
                                                         : OutageMark::None;
    };
    RecData data(classify);
    ReadingsChart* chart = data.chart();
    const ChartData& d = chart->plot()->data();
    ASSERT_EQ(d.t.size(), 120u);
    // Readings one minute apart give 180, three typical steps, as 120 s steps give 360 in the
    // chart data test.
    EXPECT_EQ(d.gapSeconds, 180);
    EXPECT_EQ(chart->viewTo() - chart->viewFrom(), 31 * 86400);  // the month at first

    chart->setZoom(ReadingsChart::Zoom::Day);
    // Day zoom on the 13th shows seconds 12 × 86400 to 13 × 86400 from the month's start.
    EXPECT_EQ(chart->viewFrom(), 12 * 86400);
    EXPECT_EQ(chart->viewTo(), 13 * 86400);
    data.tabs()->setCurrentWidget(chart);
    data.resize(900, 600);
    // The plot needs a shown, sized window, or plotArea has no real width to map pixels to times.
    data.show();
    QCoreApplication::processEvents();
    ChartPlot* plot = chart->plot();
    const QRect area = plot->plotArea(0);
    // The pointer at 08:40 of the day (a pixel is almost two minutes): a row
    // logged then, input at 0 V.
    const int x = area.left() + static_cast<int>((8 * 3600 + 40 * 60) * int64_t(area.width()) / 86400);
    const QString under = plot->valuesAt(x);
    const QDateTime at = QDateTime::fromString(under.section('\n', 0, 0), QStringLiteral("yyyy-M-d HH:mm:ss"));
    EXPECT_LE(std::abs(at.secsTo(QDateTime(QDate(2026, 12, 13), QTime(8, 40)))), 180) << under.toStdString();
    // 08:40 is reading 40, inside the 0 V stretch.
    EXPECT_TRUE(under.contains(QStringLiteral("In V.  0\n"))) << under.toStdString();
    // Near the right edge the time is close to midnight, and the last reading was at 09:59, so
    // nothing is within reach.
    EXPECT_TRUE(plot->valuesAt(area.right() - 2).isEmpty());  // no readings at midnight
    EXPECT_FALSE(plot->grab().isNull());

    // A double click looks closer: from the month to the week around that day,
    // from the week to the day.
    chart->setZoom(ReadingsChart::Zoom::Month);
    // From the month, a point on day 4 at 01:00 gives the week starting at second 86400, day 2 of
    // December.
    chart->zoomInAt(4 * 86400 + 3600);
    EXPECT_EQ(chart->zoom(), ReadingsChart::Zoom::Week);
    EXPECT_EQ(chart->viewFrom(), 1 * 86400);
    chart->zoomInAt(2 * 86400 + 60);
    EXPECT_EQ(chart->zoom(), ReadingsChart::Zoom::Day);
    EXPECT_EQ(chart->viewFrom(), 2 * 86400);

    // The wheel and the arrow keys move along the month; Ctrl+wheel zooms.
    auto wheel = [plot](int notches, Qt::KeyboardModifiers mods) {
        const QPointF at = plot->rect().center();
        // One notch is 120 units of vertical angle delta. A negative value scrolls down.
        QWheelEvent e(at, plot->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &e);
    };
    wheel(-1, Qt::NoModifier);  // down: later
    // In day zoom one notch down moves the view an hour later. Left moves it back an hour (425),
    // and PageDown a whole day (427).
    EXPECT_EQ(chart->viewFrom(), 2 * 86400 + 3600);
    QTest::keyClick(plot, Qt::Key_Left);
    EXPECT_EQ(chart->viewFrom(), 2 * 86400);
    QTest::keyClick(plot, Qt::Key_PageDown);
    EXPECT_EQ(chart->viewFrom(), 3 * 86400);
    EXPECT_EQ(chart->viewTo() - chart->viewFrom(), 86400);
    // Each Ctrl-notch down zooms out one step, Day to Week to Month. A notch up zooms back in.
    wheel(-1, Qt::ControlModifier);
    EXPECT_EQ(chart->zoom(), ReadingsChart::Zoom::Week);
    wheel(-1, Qt::ControlModifier);
    EXPECT_EQ(chart->zoom(), ReadingsChart::Zoom::Month);
    wheel(1, Qt::ControlModifier);
    EXPECT_EQ(chart->zoom(), ReadingsChart::Zoom::Week);

    // Ctrl+wheel keeps the moment under the pointer where it is, within a
    // pixel, in and out.
    const int px = area.left() + area.width() / 3;
    auto timeUnder = [&] {
        // Maps px linearly back to seconds of the current view.
        return chart->viewFrom() + int64_t(px - area.left()) * (chart->viewTo() - chart->viewFrom()) / area.width();
    };
    auto ctrlWheelAt = [plot, px](int notches) {
        const QPointF at(px, plot->rect().center().y());
        QWheelEvent e(at, plot->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &e);
    };
    chart->setZoom(ReadingsChart::Zoom::Month);
    // Measured once in the month view, so it carries up to one month-zoom pixel of rounding.
    const int64_t pointed = timeUnder();
    for (const auto& [notches, zoom] : {std::pair{1, ReadingsChart::Zoom::Week}, std::pair{1, ReadingsChart::Zoom::Day},
                                        std::pair{-1, ReadingsChart::Zoom::Week}}) {
        ctrlWheelAt(notches);
        EXPECT_EQ(chart->zoom(), zoom);
        // Seconds per pixel at the current zoom, plus one for integer rounding.
        const int64_t pixel = (chart->viewTo() - chart->viewFrom()) / area.width() + 1;
        EXPECT_LE(std::abs(timeUnder() - pointed), 31 * 86400 / area.width() + pixel)
            << "view " << chart->viewFrom() << ".." << chart->viewTo();
    }
}

TEST_F(Viewers, SummaryTabAndCsvOfBothViewers)
{
    clock::setFixed(QDateTime(QDate(2026, 11, 20), QTime(9, 0)));
    ASSERT_TRUE(LogEvent(QStringLiteral("fail")));
    // The November outage runs 09:00:00 to 09:02:05, 125 s.
    clock::advanceSeconds(125);
    ASSERT_TRUE(LogEvent(QStringLiteral("back")));
    clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(22, 30)));
    // Ends in "fail", so it is classed a failure. The leading "=" checks that the CSV turns
    // formulas into text.
    ASSERT_TRUE(LogEvent(QStringLiteral("=fail")));
    logData(0);
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(7, 5, 9)));
    // The outage runs from 22:30 to 07:05:09 the next day: 8 h 35 min 9 s, or 30909 s. It ends
    // with the monitor's exit entry, shown as "shut down".
    ASSERT_TRUE(LogEvent(QStringLiteral("exit")));
    const auto classify = [](const QString& t) {
        return t.endsWith(QLatin1String("fail")) ? OutageEvent::Failure
               : t == QLatin1String("back")      ? OutageEvent::Restored
               : t == QLatin1String("exit")      ? OutageEvent::MonitorExit
                                                 : OutageEvent::None;
    };

    RecEvent events(nullptr, classify);
    ASSERT_EQ(events.tabs()->count(), 2);
    EXPECT_EQ(events.tabs()->tabText(1), QStringLiteral("Summary"));
    // The night's events on top, newest first; the last outage; a row a
    // month, newest first, and one since the first entry.
    ASSERT_EQ(events.recent()->count(), 2);
    EXPECT_EQ(events.recent()->item(0)->text(), QStringLiteral("2026-12-13     07:05:09     exit"));
    EXPECT_EQ(events.lastOutage()->text(), QStringLiteral("Last outage: 2026-12-12 22:30, 8 h 35 min, shut down"));
    // December first, then November, then the total since the first entry: 125 + 30909 = 31034 s
    // over 2 failures.
    ASSERT_EQ(events.months()->rowCount(), 3);
    EXPECT_EQ(events.months()->item(0, 0)->text(), QStringLiteral("2026-12"));
    EXPECT_EQ(events.months()->item(1, 2)->text(), QStringLiteral("2 min 5 s"));
    EXPECT_EQ(events.months()->item(2, 0)->text(), QStringLiteral("Since 2026-11-20"));
    EXPECT_EQ(events.months()->item(2, 1)->text(), QStringLiteral("2"));

    // This month's events, oldest first, a formula made text.
    const QString csv = pf.file("events.csv");
    // On the first tab, the CSV holds this month's events, oldest first, with CRLF line ends.
    ASSERT_TRUE(events.saveCsv(csv));
    EXPECT_EQ(test::ReadAll(csv), QByteArray("date,time,event\r\n2026-12-12,22:30:00,'=fail\r\n"
                                             "2026-12-13,07:05:09,exit\r\n"));
    events.tabs()->setCurrentIndex(1);
    // On the Summary tab, the CSV holds the totals, months oldest first, unlike the table.
    ASSERT_TRUE(events.saveCsv(csv));
    EXPECT_EQ(test::ReadAll(csv), QByteArray("month,failures,seconds_on_battery,longest_seconds\r\n"
                                             "2026-11,1,125,125\r\n2026-12,1,30909,30909\r\n"
                                             "since 2026-11-20,2,31034,30909\r\n"));

    RecData data(nullptr);
    ASSERT_TRUE(data.saveCsv(csv));
    EXPECT_EQ(test::ReadAll(csv), QByteArray("date,time,input_voltage,output_voltage,frequency,load,battery_voltage,"
                                             "temperature\r\n2026-12-12,22:30:00,0,221.6,50,0,13.7,32.3\r\n"));
    // A folder that cannot take the file: said, nothing written.
    int warned = 0;
    // A parented timer on the stack is enough here, since the warning comes from one call. It
    // accepts whatever modal box appears.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++warned;
            box->accept();
        }
    });
    poll.start(5);
    // A missing folder makes saveCsv return false after exactly one warning.
    EXPECT_FALSE(data.saveCsv(pf.file("no/such/folder/x.csv")));
    EXPECT_EQ(warned, 1);
}
