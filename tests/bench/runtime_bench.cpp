// The runtime estimate's error on replayed discharges of the simulator's
// battery: learned at 30 % and 70 % load, checked at 50 % at a quarter,
// half and three quarters of the discharge. The counters are the errors in
// percent of the true time to battery low (target: within 20).
#include "../support/dischargereplay.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RuntimeEstimateError(benchmark::State& state)
{
    const double peukert = static_cast<double>(state.range(0)) / 100;
    std::vector<ups::test::ReplayCheck> checks;
    for (auto _ : state) {
        upssim::Battery b;
        b.fullLoadSeconds = 1200;
        b.peukert = peukert;
        ups::test::DischargeReplay r(b, b.rechargeSeconds);
        r.mains(3600);
        r.discharge(30);
        r.mains(6 * 3600);
        r.discharge(70);
        r.mains(6 * 3600);
        checks = r.discharge(50, {0.25, 0.5, 0.75});
    }
    state.SetLabel("peukert " + std::to_string(peukert).substr(0, 4));
    for (const auto& c : checks)
        state.counters["err" + std::to_string(static_cast<int>(c.at * 100)) + "%"] = c.error() * 100;
    if (!checks.empty())
        state.counters["true50_s"] = checks[1].trueLeft;
}
BENCHMARK(BM_RuntimeEstimateError)->Arg(110)->Arg(125)->Arg(140)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
