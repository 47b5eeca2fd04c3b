// The simulated UPS's battery: charge that falls with load and time by
// Peukert's law and comes back on utility power. Header only, so a
// benchmark can replay the same discharges without a pseudo-terminal.
#pragma once

#include <algorithm>
#include <cmath>

namespace upssim {

struct Battery {
    double fullLoadSeconds = 0;      // full to empty at 100 % load; 0: no model
    double peukert = 1.25;           // load exponent
    double rechargeSeconds = 14400;  // empty to full on utility power
    double lowAt = 20;               // the UPS says battery low at this charge, %
    double charge = 100;             // %

    bool on() const { return fullLoadSeconds > 0; }

    // Charge used per second at a load, in percent.
    double drainPerSecond(double loadPct) const
    {
        const double l = std::max(loadPct, 1.0) / 100;
        return 100 / fullLoadSeconds * std::pow(l, peukert);
    }

    void advance(double seconds, double loadPct, bool onBattery)
    {
        if (!on() || seconds <= 0)
            return;
        charge += onBattery ? -drainPerSecond(loadPct) * seconds : 100 / rechargeSeconds * seconds;
        charge = std::clamp(charge, 0.0, 100.0);
    }

    // Seconds until the battery-low mark at a steady load; 0 once past it.
    double secondsToLow(double loadPct) const { return std::max(0.0, (charge - lowAt) / drainPerSecond(loadPct)); }

    bool low() const { return charge <= lowAt; }

    // A cell's voltage: floating on utility power; on battery falling with
    // the charge and sagging with the load.
    double cellVolts(double loadPct, bool onBattery) const
    {
        if (!onBattery)
            return 2.27;
        return 1.75 + 0.45 * charge / 100 - 0.12 * std::clamp(loadPct, 0.0, 100.0) / 100;
    }
};

}  // namespace upssim
