// Replays discharges of the simulator's battery through the runtime
// estimator, polled twice a second on a clock of its own: two learning
// discharges, then one at another load checked at points of its course.
#pragma once

#include "../../tools/upssim/battery.h"
#include "protect/runtime.h"

#include <cmath>
#include <vector>

namespace ups::test {

struct ReplayCheck {
    double at;        // part of the discharge gone, 0 to 1
    double trueLeft;  // seconds to battery low, by the battery
    double estimate;  // seconds, as shown; NaN when unknown
    double error() const { return (estimate - trueLeft) / trueLeft; }
};

class DischargeReplay {
public:
    explicit DischargeReplay(upssim::Battery battery, double estimatorRechargeSeconds) : battery_(battery)
    {
        RuntimeEstimator::Settings s;
        s.rechargeSeconds = estimatorRechargeSeconds;
        est_.setSettings(s);
    }

    // On utility power for `seconds`.
    void mains(double seconds) { run(seconds, 0, false, nullptr); }

    // On battery at `load` until the battery says low; the estimate at each
    // of `points` (parts of the whole discharge, known beforehand from the
    // battery) is recorded.
    std::vector<ReplayCheck> discharge(double load, const std::vector<double>& points = {})
    {
        const double whole = battery_.secondsToLow(load);
        std::vector<ReplayCheck> checks;
        double gone = 0;
        size_t next = 0;
        while (!battery_.low()) {
            step(load, true);
            gone += kPoll;
            if (next < points.size() && gone >= points[next] * whole) {
                const auto s = est_.secondsLeft();
                checks.push_back({points[next], battery_.secondsToLow(load), s ? *s : NAN});
                ++next;
            }
        }
        step(load, true);  // the poll that sees battery low
        return checks;
    }

    RuntimeEstimator& estimator() { return est_; }

private:
    static constexpr double kPoll = 0.5;

    void step(double load, bool onBattery)
    {
        battery_.advance(kPoll, load, onBattery);
        ms_ += static_cast<qint64>(kPoll * 1000);
        // The UPS reports its load as a whole number.
        est_.observe(ms_, QDateTime::fromMSecsSinceEpoch(ms_), onBattery, std::round(load),
                     onBattery && battery_.low());
    }

    void run(double seconds, double load, bool onBattery, void*)
    {
        for (double t = 0; t < seconds; t += kPoll)
            step(load, onBattery);
    }

    upssim::Battery battery_;
    RuntimeEstimator est_;
    qint64 ms_ = 1'700'000'000'000;
};

}  // namespace ups::test
