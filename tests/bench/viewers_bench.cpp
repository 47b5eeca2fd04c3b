// Opening the data viewer on a full month (44,640 rows, one a minute), from
// the menu's click to the first painted frame: the list, and the chart.
#include "../support/monthdata.h"
#include "platform/clock.h"
#include "platform/progdir.h"
#include "protect/closedfiles.h"
#include "records/gui/readingschart.h"
#include "records/gui/recviewers.h"
#include "records/records.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <memory>

using namespace ups;

namespace {

// Creates the single QApplication the benchmarks share, once per process; a later call returns at
// once because instance() is already set. The offscreen platform is used only when QT_QPA_PLATFORM
// is unset or empty, so a run can still pick a visible one.
void EnsureApp()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static;
    // locals would be gone when this function returns.
    static int argc = 1;
    static char name[] = "ups_bench";
    static char* argv[] = {name, nullptr};
    // Nothing here deletes the application; it lives until the process ends.
    new QApplication(argc, argv);
}

// Builds a month of data in a throwaway program folder: a copy of the program's ups.mdb, one
// outage in the event log and a month of readings. The clock is fixed before each write so every
// record is stamped inside that month. ok stays false if either log entry or the fill fails.
struct FullMonth {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/viewers-bench-XXXXXX")};
    RecordsState records;  // the logs start afresh, and are let go before their folder
    bool ok = false;
    FullMonth()
    {
        EnsureApp();
        // The data subfolder has to exist before the copy, since QFile::copy does not create
        // folders.
        QDir().mkpath(dir.filePath("data"));
        QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), dir.filePath("data/ups.mdb"));
        // Pointing the program at the temporary folder first makes LogEvent and MonthFilePath
        // resolve inside it.
        SetProgramFolder(dir.path());
        const QDate month(2026, 12, 1);
        const test::MonthStory story = test::StoryOf(month);
        // The two log entries take the outage's start and end times from the fixed clock; the &&
        // chain skips later writes once one fails.
        clock::setFixed(story.failFrom);
        ok = LogEvent(QStringLiteral("Attention! Utility Power Failure!"));
        clock::setFixed(story.failTo);
        ok = ok && LogEvent(QStringLiteral("Utility Power Normal!"));
        // The clock stays fixed at the month's last second for the fill and for the benchmark that
        // follows, until the destructor returns it to system time.
        clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        ok = ok && test::FillMonthOfReadings(MonthFilePath(month), month);
    }
    ~FullMonth()
    {
        // The program folder is cleared before the members are destroyed, so nothing resolves
        // paths into the folder that dir is about to remove.
        SetProgramFolder(QString());
        clock::useSystem();
    }
};

// The window system shows the window, then it paints its first frame.
void PaintFirstFrame(QWidget* w)
{
    // show() only queues the window; the loop runs events until the platform reports it exposed,
    // and repaint() then paints at once instead of queuing an update.
    while (!w->windowHandle() || !w->windowHandle()->isExposed())
        QCoreApplication::processEvents();
    w->repaint();
}

// Each iteration times construction, the optional tab switch, show and the first frame. The month
// is built once per benchmark, not per iteration.
void OpenDataViewer(benchmark::State& state, bool chart)
{
    FullMonth month;
    if (!month.ok) {
        state.SkipWithError("no month");
        return;
    }
    for (auto _ : state) {
        auto viewer = std::make_unique<RecData>(ClassifyOutageEvent);
        if (chart)
            viewer->tabs()->setCurrentWidget(viewer->chart());
        viewer->show();
        PaintFirstFrame(viewer.get());
        // The row check and the teardown of the viewer run with timing paused, so only opening is
        // measured.
        state.PauseTiming();
        if (viewer->lines()->rowCount() < 40000)
            state.SkipWithError("rows missing");
        viewer.reset();
        // Events the closed viewer left queued are handled here, outside the timed span, rather
        // than inside the next iteration.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenDataViewerList(benchmark::State& state) { OpenDataViewer(state, false); }
void BM_OpenDataViewerChart(benchmark::State& state) { OpenDataViewer(state, true); }
// Wall-clock time, because the span includes waiting in the event loop and not only CPU time on
// this thread.
BENCHMARK(BM_OpenDataViewerList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDataViewerChart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chart alone repainting a month (a resize or the pointer moving).
void BM_ChartRepaintMonth(benchmark::State& state)
{
    // Set up once outside the loop; the fixed 1200 by 800 size makes every timed repaint draw the
    // same area.
    FullMonth month;
    auto viewer = std::make_unique<RecData>(ClassifyOutageEvent);
    viewer->tabs()->setCurrentWidget(viewer->chart());
    viewer->resize(1200, 800);
    viewer->show();
    PaintFirstFrame(viewer.get());
    for (auto _ : state)
        viewer->chart()->plot()->repaint();
    // Checked after the loop: fewer timestamps than 40000 in the plot's data marks the whole
    // result skipped.
    if (viewer->chart()->plot()->data().t.size() < 40000)
        state.SkipWithError("rows missing");
}
BENCHMARK(BM_ChartRepaintMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
