// Cost of the panel's two graphic views: one 100 ms tick with the
// PowerMonitor view shown (the moving flow lines, and every eleventh tick the
// slow refresh), and one slow refresh with the Circle view shown while the
// needles move. Both include the repaint the tick causes.
#include "../panel/upsstates.h"
#include "link/status.h"
#include "panel/gui/upsdata.h"
#include "protect/monitorhost.h"
#include "shell/hooks.h"
#include "support/shellobjects.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

using namespace ups;

// This program links the whole monitor: it runs on the program's own state.
std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<ShellObjects>(); }

namespace {

// Widgets need an application; the benchmark entry point has none.
void EnsureApp()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ups_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

std::unique_ptr<UpsData> ShownPanel(UpsData::View view)
{
    EnsureApp();
    auto panel = std::make_unique<UpsData>();
    panel->Timer1.stop();  // the benchmark drives the ticks
    panel->selectView(view);
    SetPanelVisible(true);
    panel->show();
    QApplication::processEvents();
    return panel;
}

void BM_PanelTickPowerMonitor(benchmark::State& state)
{
    const auto fresh = test::SetOnBattery();
    auto panel = ShownPanel(UpsData::View::PowerMonitor);
    for (auto _ : state) {
        panel->tick();
        QApplication::processEvents();
    }
    panel->unload();
    panel.reset();
}
BENCHMARK(BM_PanelTickPowerMonitor)->Unit(benchmark::kMicrosecond);

void BM_SlowRefreshCircle(benchmark::State& state)
{
    const auto fresh = test::SetOnBattery();
    auto panel = ShownPanel(UpsData::View::Circle);
    bool high = false;
    for (auto _ : state) {
        // Every reading changes, so all six needles move on each refresh.
        high = !high;
        Ups().status.InVolt = Ups().status.OutVolt = high ? 230.f : 210.f;
        Ups().status.LoadPct = high ? 60.f : 20.f;
        Ups().status.BattCharge = high ? 80.f : 40.f;
        Ups().status.Frequency = high ? 55.f : 45.f;
        Ups().status.Temperature = high ? 60.f : 20.f;
        Ups().publish();
        panel->UpdateData();
        QApplication::processEvents();
    }
    panel->unload();
    panel.reset();
}
BENCHMARK(BM_SlowRefreshCircle)->Unit(benchmark::kMicrosecond);

}  // namespace
