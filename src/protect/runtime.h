// How long the battery will last: a model of the battery (seconds from full
// to battery low at full load, a load exponent, the time to recharge) whose
// constants are learned from the discharges the monitor watches, or taken
// from two datasheet points until it has seen enough.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace ups {

struct RuntimeModel {
    double fullLoadSeconds = 0;  // full to battery low at 100 % load
    double exponent = 1;         // runtime goes as (100 / load) ^ exponent
    bool operator==(const RuntimeModel&) const = default;
    // Seconds from full to battery low at a load, in percent.
    double secondsAt(double loadPct) const;
};

// One watched discharge: on battery for `seconds` at `loadPct` on average,
// starting from `startFraction` of the battery; ended by the UPS's battery
// low (a full measure) or by the utility's return (a lower bound).
struct Discharge {
    QDateTime at;
    double loadPct = 0;
    double seconds = 0;
    double startFraction = 1;
    bool reachedLow = false;
};

// The two points of `[Battery] Runtime=` (minutes at a load, twice); nullopt
// when not given or not two usable points.
std::optional<RuntimeModel> DatasheetModel(const QString& text);

// A model from the discharges: two that reached battery low, of at least
// 3 minutes, at loads at least 10 points apart; discharges that ended
// earlier but lasted longer than the model says stretch it.
std::optional<RuntimeModel> LearnedModel(const QList<Discharge>& seen);

// The file in the data folder that keeps the discharges.
QByteArray DischargesToJson(const QList<Discharge>& seen);
std::optional<QList<Discharge>> DischargesFromJson(const QByteArray& json);

class RuntimeEstimator {
public:
    struct Settings {
        std::optional<RuntimeModel> datasheet;
        double rechargeSeconds = 8 * 3600;
        std::optional<int> limitSeconds;  // [Config] Runtime Left
    };
    void setSettings(const Settings& s) { settings_ = s; }
    const Settings& settings() const { return settings_; }

    // The discharges already seen (the file's content).
    void setDischarges(const QList<Discharge>& seen) { seen_ = seen; }
    const QList<Discharge>& discharges() const { return seen_; }

    // One poll: the load runs on battery or not, its load, and whether the
    // UPS itself says battery low. True when a discharge was just added.
    bool observe(qint64 monotonicMs, const QDateTime& now, bool onBattery, double loadPct, bool upsSaysLow);

    // The shown estimate in seconds; nullopt when unknown.
    std::optional<double> secondsLeft() const { return shown_; }
    // The limit was reached in this discharge (until the utility returns).
    bool belowLimit() const { return belowLimit_; }
    std::optional<RuntimeModel> model() const;
    // The part of the battery the model thinks is left, 0 to 1.
    double fraction() const { return fraction_; }

    void reset();

private:
    void endDischarge(const QDateTime& now, bool reachedLow);

    Settings settings_;
    QList<Discharge> seen_;
    std::optional<double> shown_;
    double shownLoad_ = -1;
    double fraction_ = 1;
    qint64 lastMs_ = -1;
    bool onBattery_ = false;
    bool recorded_ = false;  // this discharge is in seen_ already
    bool belowLimit_ = false;
    double startFraction_ = 1;
    double seconds_ = 0;
    double loadSeconds_ = 0;  // load integrated over the discharge
};

// The monitor's estimator, fed by the poll.
RuntimeEstimator& Runtime();

// One poll's part: settings and file kept up, the estimator fed, and the
// battery-low flag raised while the estimate is below `[Config] Runtime
// Left` on battery.
void ObserveRuntime();
// The estimate has reached [Config] Runtime Left while on battery: an input
// protection combines with the UPS's own battery low (BatteryLow).
bool EstimatedLow();

// "12 min", "45 s", or "—" when unknown, in the current language.
QString RuntimeText(std::optional<double> seconds);
// The estimate as the hooks' variable: whole seconds, or empty.
QString RuntimeSecondsText();

// Settings read again at the next poll (the settings file changed).
void ReloadRuntimeSettings();

}  // namespace ups
