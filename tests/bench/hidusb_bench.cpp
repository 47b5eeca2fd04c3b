// What one USB exchange costs when the interface is searched for afresh
// (enumeration of the system's HID devices) against one held open.
#include "usb/hiddevice.h"
#include "usb/hidusb.h"

#include <benchmark/benchmark.h>

using namespace ups;

namespace {

// The system's own HID devices, on hidapi.
void BM_HidEnumerateSystem(benchmark::State& state)
{
    SetHidBackend(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(HidSystem().enumerate());
}
BENCHMARK(BM_HidEnumerateSystem)->Unit(benchmark::kMicrosecond);

// A full exchange with no UPS attached: search, nothing found.
void BM_HidExchangeNoUps(benchmark::State& state)
{
    SetHidBackend(nullptr);
    for (auto _ : state) {
        uint8_t dat[11] = {'Y', 13};
        HidUsbWindow().Begin(dat, 2, {});
        benchmark::DoNotOptimize(HidUsbWindow().Outcome(dat));
    }
    UnloadHidUsb();
}
BENCHMARK(BM_HidExchangeNoUps)->Unit(benchmark::kMicrosecond);

}  // namespace
