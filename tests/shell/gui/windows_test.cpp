// The panel's secondary windows as the running monitor has them: opened
// from the menus and the tray, closed by UnloadDialogs at exit, and their
// screenshots for docs/ (with UPS_SCREENSHOT_DIR set).
#include "../../support/monthdata.h"
#include "config/loadconfig.h"
#include "panel/gui/about.h"
#include "panel/gui/helpwindow.h"
#include "panel/panelmodel.h"
#include "platform/clock.h"
#include "protect/closedfiles.h"
#include "protect/events.h"
#include "protect/gui/recclose.h"
#include "records/gui/readingschart.h"
#include "records/gui/recviewers.h"
#include "records/records.h"
#include "shell/gui/widgetui.h"
#include "shell/upsmon.h"
#include "support/configaid.h"
#include "support/tempfolder.h"
#include "support/whenup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Copies the built English and Chinese help pages into the temp program folder so the help window
// finds them there; mkpath is called once per file and does nothing when the folder already
// exists.
void CopyHelp(const test::TempProgramFolder& pf)
{
    const QString built = QStringLiteral(UPS_APP_DIR "/help");
    for (const char* lang : {"en", "zh"})
        for (const QString& f : QDir(built + "/" + lang).entryList(QDir::Files)) {
            QDir().mkpath(pf.file(QStringLiteral("help/%1").arg(lang)));
            QFile::copy(built + "/" + lang + "/" + f, pf.file(QStringLiteral("help/%1/%2").arg(lang, f)));
        }
}

// Processes pending events first so the grab shows the finished layout and paint. Every call
// checks that the image is not null, and only writes a PNG when UPS_SCREENSHOT_DIR is set.
void Save(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    QCoreApplication::processEvents();
    const QImage img = w->grab().toImage();
    EXPECT_FALSE(img.isNull()) << name.toStdString();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(img.save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
    }
}

}  // namespace

TEST(Windows, MenusOpenTheirWindowsAndUnloadDialogsClosesEachOne)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "USB");
    // One application titled Editor with one file, read later by the closed-files window.
    pf.writeFile("CLOSEAPP.INI", "[Main]\nApp0=A\n[A]\nTitle=Editor\nFile0=/tmp/a.txt\n");
    WidgetUi ui;
    SetUi(&ui);
    {
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        ShowMe();
        UpsData* panel = ui.panel();
        // Each item opens a modal dialog. The handler records its name and calls unloadDialogs
        // while the dialog is running, so trigger can return, and afterward no modal widget
        // remains.
        const char* items[] = {"mnuRecData", "mnuEvent", "mnuClosefiles", "mnuAbout"};
        for (const char* item : items) {
            QAction* a = panel->menuItem(QLatin1String(item));
            ASSERT_TRUE(a && a->isEnabled()) << item;
            QString seen;
            test::WhenUp<QDialog>([&](QDialog* d) {
                seen = d->objectName();
                ui.unloadDialogs();  // as an exit or hiding the panel does
            });
            a->trigger();
            EXPECT_FALSE(seen.isEmpty()) << item;
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << item;
        }
        // About was among the closed dialogs, so it no longer counts as open.
        EXPECT_FALSE(AboutOpen());

        // Help (F1) is modeless; hiding the panel closes it too.
        QAction* help = panel->menuItem(QStringLiteral("mnuHelp"));
        ASSERT_TRUE(help->isEnabled());
        // The help item's shortcut is the platform's standard help key.
        EXPECT_EQ(help->shortcut(), QKeySequence(QKeySequence::HelpContents));
        help->trigger();
        ASSERT_TRUE(OpenHelpWindow() && OpenHelpWindow()->isVisible());
        HideMe();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The help window is gone only after the deferred delete queued by hiding the panel has
        // been dispatched.
        EXPECT_EQ(OpenHelpWindow(), nullptr);

        // The closed-files record at start-up. Without a display (a service)
        // nobody could close a window, so it goes to standard error and
        // start-up goes on; on a desktop it is the window.
        pf.setConfig("Display Closed Files", "1");
        // The setting is reloaded so the start-up check below reads the new value.
        test::ReloadSettings();
        ASSERT_TRUE(Headless());
        ui.showClosedFiles();
        // Sending the record to standard error leaves it in place, so the window below still finds
        // it.
        ASSERT_TRUE(ShowClosedFilesAtStart());
        QStringList titles;
        test::WhenUp<RecClose>([&](RecClose* d) {
            // The first row of each list holds the application's title and its file.
            titles << d->List1->item(0)->text() << d->List2->item(0)->text();
            EXPECT_EQ(d->List2->item(0)->toolTip(), "/tmp/a.txt");  // whole, however narrow the column
            // Made larger, the lists take the room; the buttons stay below them.
            const int listW = d->List2->width();
            d->resize(d->width() + 200, d->height() + 100);
            // All 200 extra pixels go to the list's width.
            EXPECT_EQ(d->List2->width(), listW + 200);
            EXPECT_GE(d->Command5->y(), d->List2->geometry().bottom());
            EXPECT_LE(d->Command5->geometry().bottom(), d->height());
            // Clear asks first; No (the default) keeps the record.
            test::WhenUp<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
            d->Command5->click();
            EXPECT_EQ(d->List1->count(), 1);
            test::WhenUp<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
            d->Command5->click();
            EXPECT_EQ(d->List1->count(), 0);
            d->Command1->click();  // Cancel
        });
        // The handler above runs while this window is up, so by the time this returns the checks,
        // the clearing and the Cancel are all done.
        ShowRecClose(nullptr);
        EXPECT_EQ(titles, (QStringList{"Editor", "/tmp/a.txt"}));
        // The Yes answer cleared the stored record, so the start-up check now finds nothing to
        // show.
        EXPECT_FALSE(ShowClosedFilesAtStart());  // after Clear, a restart shows nothing
        mon.ExitMonitor();
    }
    // Deferred deletes are flushed after the monitor has been destroyed and before the UI is
    // cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetUi(nullptr);
}

// A full month at one row a minute with a power failure on the 9th, in both
// languages: the data viewer's list and chart, the event viewer, the
// closed-files window, the About box and a help page.
TEST(Windows, Screenshots)
{
    // Each language gets a fresh temp folder, so its logs and readings never mix with the other's.
    for (const char* lang : {"E", "C"}) {
        test::TempProgramFolder pf;
        pf.copyBuiltProgram();
        CopyHelp(pf);
        test::UseLanguage(lang);
        const bool zh = lang[0] == 'C';
        const QString suffix = zh ? QStringLiteral("-zh") : QString();
        const QDate month(2026, 12, 1);
        // The month's events in the order they happened.
        const test::MonthStory story = test::StoryOf(month);
        // Each event is logged under a fixed clock set to its own time, so the log holds these
        // times rather than the time of the run.
        const std::pair<QDateTime, int> events[] = {
            {QDateTime(month, QTime(0, 0, 1)), event::MonitorRunning},
            {QDateTime(month, QTime(0, 0, 3)), event::CommNormal},
            {story.failFrom, event::UtilityFailure},
            {story.failTo, event::UtilityNormal},
            {story.gapFrom.addSecs(-30), event::MonitorExit},
            {story.gapTo, event::MonitorRunning},
            {story.gapTo.addSecs(2), event::CommNormal},
        };
        for (const auto& [at, code] : events) {
            clock::setFixed(at);
            ASSERT_TRUE(LogEvent(EventText(code)));
        }
        // The clock is fixed to the last second of December before the readings are filled.
        clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        ASSERT_TRUE(test::FillMonthOfReadings(MonthFilePath(month), month));
        {
            RecData data(ClassifyOutageEvent);
            // 44640 is 31 days of 1440 minutes. The expected count leaves out 240 rows, four hours
            // at one row a minute.
            ASSERT_EQ(data.listed().size(), 44640 - 4 * 60);
            data.show();
            Save(&data, "viewer-data" + suffix);
            data.tabs()->setCurrentWidget(data.chart());
            Save(&data, "viewer-chart" + suffix);
            // The day of the failure, the pointer in it.
            data.chart()->setZoom(ReadingsChart::Zoom::Day);
            QScrollBar* bar = data.chart()->findChild<QScrollBar*>();
            ASSERT_TRUE(bar);
            // 8 * 24 * 60 = 11520 minutes from the month's start is midnight on the 9th, matching
            // the "2026-12-9" expected below.
            bar->setValue(8 * 24 * 60);
            ChartPlot* plot = data.chart()->plot();
            const QRect area = plot->plotArea(0);
            // 14:40 is 880 of the day's 1440 minutes, so the pointer sits about 61% across the
            // plot area; for example, 611 px into a plot 1000 px wide.
            const QPoint at(area.left() + area.width() * (14 * 60 + 40) / (24 * 60), area.center().y());
            QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(plot, &move);
            EXPECT_TRUE(plot->valuesAt(at.x()).contains(QStringLiteral("2026-12-9 14:")));
            Save(&data, "viewer-chart-day" + suffix);
        }
        {
            RecEvent events;
            events.show();
            Save(&events, "viewer-events" + suffix);
        }
        {
            // Two earlier months and the last night, for the outage history.
            const std::pair<QDateTime, int> more[] = {
                {QDateTime(QDate(2026, 10, 14), QTime(3, 12, 5)), event::UtilityFailure},
                {QDateTime(QDate(2026, 10, 14), QTime(3, 16, 40)), event::UtilityNormal},
                {QDateTime(QDate(2026, 11, 2), QTime(19, 40, 0)), event::UtilityFailure},
                {QDateTime(QDate(2026, 11, 2), QTime(19, 58, 12)), event::LowBattery},
                {QDateTime(QDate(2026, 11, 2), QTime(20, 1, 12)), event::MonitorExit},
                {QDateTime(QDate(2026, 11, 3), QTime(7, 10, 0)), event::MonitorRunning},
                {QDateTime(QDate(2026, 12, 30), QTime(23, 10, 31)), event::UtilityFailure},
                {QDateTime(QDate(2026, 12, 30), QTime(23, 12, 2)), event::UtilityNormal},
                {QDateTime(QDate(2026, 12, 31), QTime(2, 47, 9)), event::UtilityFailure},
                {QDateTime(QDate(2026, 12, 31), QTime(2, 53, 40)), event::UtilityNormal},
            };
            // These events are added to the same log, bringing the failures to five: the story's
            // one plus the four listed here.
            for (const auto& [at, code] : more) {
                clock::setFixed(at);
                ASSERT_TRUE(LogEvent(EventText(code)));
            }
            // The viewer is opened at 08:15 on the 31st, after the last logged event.
            clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(8, 15)));
            RecEvent events(nullptr, ClassifyOutageHistoryEvent);
            ASSERT_EQ(events.history().all.failures, 5);
            ASSERT_EQ(events.recent()->count(), 4);
            // Tab 1 holds the summary; the fixed height of 520 gives the screenshot a set size.
            events.tabs()->setCurrentIndex(1);
            events.resize(events.width(), 520);
            events.show();
            Save(&events, "viewer-summary" + suffix);
        }
        // Three applications are listed; the third has a title but no file.
        pf.writeFile("CLOSEAPP.INI",
                     zh ? QByteArray("[Main]\nApp0=W\nApp1=S\nApp2=N\n[W]\nTitle=文本编辑器 - 报告.txt\n"
                                     "File0=/home/wang/文档/报告.txt\n[S]\nTitle=电子表格 - 预算\n"
                                     "File0=/home/wang/文档/预算.ods\n[N]\nTitle=终端\n")
                        : QByteArray("[Main]\nApp0=W\nApp1=S\nApp2=N\n[W]\nTitle=Text Editor - report.txt\n"
                                     "File0=/home/ann/Documents/report.txt\n[S]\nTitle=Spreadsheet - budget\n"
                                     "File0=/home/ann/Documents/budget.ods\n[N]\nTitle=Terminal\n"));
        {
            RecClose closed;
            closed.show();
            Save(&closed, "closed-files" + suffix);
        }
        {
            FrmAbout about;
            about.show();
            Save(&about, "about" + suffix);
        }
        {
            // ShowHelp returns a window owned by the caller, which is deleted below. missing()
            // being false shows that the copied page was found.
            HelpWindow* help = ShowHelp(nullptr, QStringLiteral("logs.html"));
            EXPECT_FALSE(help->browser()->missing());
            Save(help, "help" + suffix);
            delete help;
        }
    }
}
