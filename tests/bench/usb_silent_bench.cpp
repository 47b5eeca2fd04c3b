// How long the UI thread stalls while the link polls a USB unit that has
// gone silent. The unit behaves as hidapi does with such a device: a read
// sleeps out the time-out it is given, a write never ends. A 5 ms heartbeat
// timer runs beside the poll timer for seven seconds; the counters give its
// longest gap (the stall) and the polls made.
#include "link/cycle.h"
#include "link/linkstate.h"
#include "link/settings.h"
#include "link/status.h"
#include "support/settingsaid.h"
#include "usb/hiddevice.h"
#include "usb/hidusb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <thread>

using namespace ups;

namespace {

class SilentDevice final : public HidDevice {
public:
    explicit SilentDevice(bool takesWrites) : takesWrites_(takesWrites) { }
    bool reportLengths(int& in, int& out) override
    {
        in = out = 9;
        return true;
    }
    bool startWrite(const uint8_t*, int) override { return true; }
    int writeState() override { return takesWrites_ ? 1 : 0; }
    int readReport(uint8_t*, int, int timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }

private:
    bool takesWrites_;
};

class SilentBackend final : public HidBackend {
public:
    explicit SilentBackend(bool takesWrites) : takesWrites_(takesWrites) { }
    std::vector<HidDeviceInfo> enumerate() override
    {
        return {{QStringLiteral("/dev/hidraw9"), kUpsVendorId, kUpsProductId}};
    }
    std::unique_ptr<HidDevice> open(const QString&) override { return std::make_unique<SilentDevice>(takesWrites_); }

private:
    bool takesWrites_;
};

void EnsureCoreApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ups_bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Long enough for a few polls at the 3 s of a link that is down.
constexpr qint64 kRunMs = 7000;

// state.range(0): 1 the unit takes the query and never answers; 0 it does
// not even take the query. state.range(1): 1 a status-line unit, 0 a frame
// unit.
void BM_UsbSilentUnitUiStall(benchmark::State& state)
{
    EnsureCoreApp();
    SetHidBackend(std::make_unique<SilentBackend>(state.range(0) != 0));
    const MonitoredLink link;
    test::SetPort(Port::Usb());
    test::SetModelKey(state.range(1) != 0 ? QStringLiteral("ON LINE") : QStringLiteral("VESPERA"));
    qint64 longest = 0;
    int polls = 0;
    for (auto _ : state) {
        QTimer poll;
        poll.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            PollCycle();
            ++polls;
            poll.start(PollInterval());
        });
        QElapsedTimer beat;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        poll.start(0);
        heartbeat.start(5);
        beat.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < kRunMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    state.counters["polls"] = polls;
    SetHidBackend(nullptr);
}
BENCHMARK(BM_UsbSilentUnitUiStall)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
