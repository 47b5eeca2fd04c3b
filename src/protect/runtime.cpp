/*
 * Estimates the battery seconds left from a power law, runtime = fullLoadSeconds × (100 /
 * load)^exponent. The constants are fitted by least squares on log scales, either to watched
 * discharges or to two datasheet points. ObserveRuntime feeds RuntimeEstimator::observe once per
 * poll. Before that it reloads the settings when asked and reads the discharge file once; it
 * writes the file back whenever observe adds a discharge. observe integrates load over time on
 * battery, drains or recharges a remaining fraction, records finished discharges and smooths the
 * shown estimate. A damaged file is renamed aside and learning starts over.
 */
#include "protect/runtime.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/battery.h"
#include "link/decoders.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "protect/countdown.h"
#include "protect/state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace ups {
namespace {

// A discharge shorter than 180 s is never kept. At most 16 are kept, oldest first, and the 8
// newest usable ones are fitted.
constexpr double kMinLearnSeconds = 180;
constexpr double kMinLoadApart = 10;
constexpr qsizetype kKeptDischarges = 16;
constexpr qsizetype kFittedDischarges = 8;
// Shown value moves at most this much per poll at a steady load.
constexpr double kMaxStep = 0.10;
// A change of load by more than this many points is a new load: the estimate
// follows it at once.
constexpr double kNewLoad = 5;
// A file of any other version is refused, and readFile then sets it aside.
constexpr int kFileVersion = 1;

// Bounds the fitted exponent so a noisy fit cannot give an extreme load dependence.
double clampExponent(double k) { return std::clamp(k, 0.5, 3.0); }

std::optional<RuntimeModel> fitTwoOrMore(const QList<std::pair<double, double>>& loadSeconds)
{
    // ln T = ln E + k ln(100 / L), least squares over the points.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    double lo = 1e9, hi = -1e9;
    for (const auto& [load, secs] : loadSeconds) {
        // Points with a load or duration of zero or less are skipped, since their logarithms are
        // undefined.
        if (load <= 0 || secs <= 0)
            continue;
        const double x = std::log(100 / load), y = std::log(secs);
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        lo = std::min(lo, load), hi = std::max(hi, load);
    }
    // Loads at least 10 points apart also keep the slope's denominator from being zero, which
    // happens only when all x are equal.
    if (n < 2 || hi - lo < kMinLoadApart)
        return std::nullopt;
    // Example: the points (100 %, 300 s) and (50 %, 1200 s) give x = 0 and ln 2, and a slope of ln
    // 4 / ln 2 = 2; lnE then works out to ln 300, so E = 300 s.
    const double k = clampExponent((n * sxy - sx * sy) / (n * sxx - sx * sx));
    const double lnE = (sy - k * sx) / n;
    return RuntimeModel{std::exp(lnE), k};
}

}  // namespace

double RuntimeModel::secondsAt(double loadPct) const
{
    // Loads below 1 % count as 1 %, so a zero load still gives a finite time.
    const double l = std::max(loadPct, 1.0);
    return fullLoadSeconds * std::pow(100 / l, exponent);
}

std::optional<RuntimeModel> DatasheetModel(const QString& text)
{
    // Expects minutes,load,minutes,load. For example, "10,100,40,50" gives the points (100 %, 600
    // s) and (50 %, 2400 s), which yield exponent 2 and 600 s at full load.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!ReadsAsNumber(parts[i], &v[i]) || v[i] <= 0)
            return std::nullopt;
    if (v[1] > 200 || v[3] > 200)
        return std::nullopt;
    return fitTwoOrMore({{v[1], v[0] * 60}, {v[3], v[2] * 60}});
}

std::optional<RuntimeModel> LearnedModel(const QList<Discharge>& seen)
{
    QList<std::pair<double, double>> points;
    // Walks from the newest entry back, so the fit takes the most recent full discharges.
    for (qsizetype i = seen.size() - 1; i >= 0 && points.size() < kFittedDischarges; --i) {
        const Discharge& d = seen[i];
        // A discharge from a partial charge is scaled to a full one: 600 s from half charge counts
        // as 1200 s.
        if (d.reachedLow && d.seconds >= kMinLearnSeconds && d.startFraction > 0.05)
            points.append({d.loadPct, d.seconds / d.startFraction});
    }
    std::optional<RuntimeModel> m = fitTwoOrMore(points);
    if (!m)
        return m;
    // A discharge the utility ended lasted at least this long at its load.
    for (const Discharge& d : seen) {
        if (d.reachedLow || d.seconds < kMinLearnSeconds || d.startFraction <= 0.05)
            continue;
        // Each discharge that needed more than the model allows scales fullLoadSeconds by need /
        // have and leaves the exponent alone. For example, a need of 900 s where the model gives
        // 600 s multiplies it by 1.5; later checks use the stretched model.
        const double need = d.seconds / d.startFraction;
        const double have = m->secondsAt(d.loadPct);
        if (need > have)
            m->fullLoadSeconds *= need / have;
    }
    return m;
}

QByteArray DischargesToJson(const QList<Discharge>& seen)
{
    QJsonArray list;
    for (const Discharge& d : seen)
        list.append(
            QJsonObject{{QStringLiteral("at"), d.at.toUTC().toString(Qt::ISODate)},
                        {QStringLiteral("load"), d.loadPct},
                        {QStringLiteral("seconds"), d.seconds},
                        {QStringLiteral("start"), d.startFraction},
                        {QStringLiteral("end"), d.reachedLow ? QStringLiteral("low") : QStringLiteral("restored")}});
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kFileVersion}, {QStringLiteral("discharges"), list}})
        .toJson();
}

std::optional<QList<Discharge>> DischargesFromJson(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("version")).toInt() != kFileVersion ||
        !top.value(QStringLiteral("discharges")).isArray())
        return std::nullopt;
    QList<Discharge> out;
    for (const auto& v : top.value(QStringLiteral("discharges")).toArray()) {
        const QJsonObject o = v.toObject();
        Discharge d;
        d.at = QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate);
        // A default of -1 for a missing or non-numeric field makes the check below fail.
        d.loadPct = o.value(QStringLiteral("load")).toDouble(-1);
        d.seconds = o.value(QStringLiteral("seconds")).toDouble(-1);
        d.startFraction = o.value(QStringLiteral("start")).toDouble(-1);
        const QString end = o.value(QStringLiteral("end")).toString();
        d.reachedLow = end == QLatin1String("low");
        const bool sane = d.at.isValid() && d.loadPct >= 0 && d.loadPct <= 200 && d.seconds >= 0 &&
                          d.startFraction > 0 && d.startFraction <= 1 &&
                          (d.reachedLow || end == QLatin1String("restored"));
        // One bad entry refuses the whole file.
        if (!sane)
            return std::nullopt;
        out.append(d);
    }
    return out;
}

std::optional<RuntimeModel> RuntimeEstimator::model() const
{
    // A learned model takes precedence over the datasheet as soon as one can be fitted.
    if (std::optional<RuntimeModel> m = LearnedModel(seen_))
        return m;
    return settings_.datasheet;
}

void RuntimeEstimator::reset()
{
    // Everything observed and learned goes back to its start; only the settings survive.
    const Settings s = settings_;
    *this = RuntimeEstimator();
    settings_ = s;
}

void RuntimeEstimator::endDischarge(const QDateTime& now, bool reachedLow)
{
    // The discharge is marked recorded even when it is too short to keep, so it is not ended
    // twice.
    recorded_ = true;
    if (seconds_ < kMinLearnSeconds)
        return;
    // The average load is the integrated load over the duration. The 0.01 floor keeps the start
    // fraction above 0, as DischargesFromJson requires.
    seen_.append({now, loadSeconds_ / seconds_, seconds_, std::max(startFraction_, 0.01), reachedLow});
    while (seen_.size() > kKeptDischarges)
        seen_.removeFirst();
}

bool RuntimeEstimator::observe(qint64 monotonicMs, const QDateTime& now, bool onBattery, double loadPct,
                               bool upsSaysLow)
{
    // Seconds since the last poll from the monotonic clock: 0 at the first poll, and 0 if the
    // reading goes backwards.
    const double dt = lastMs_ < 0 ? 0 : std::max<qint64>(0, monotonicMs - lastMs_) / 1000.0;
    lastMs_ = monotonicMs;
    const qsizetype before = seen_.size();
    const std::optional<RuntimeModel> m = model();
    if (onBattery) {
        // The poll that finds the load on battery only starts the discharge; time and drain count
        // from the next poll.
        if (!onBattery_) {
            onBattery_ = true;
            recorded_ = false;
            startFraction_ = fraction_;
            seconds_ = loadSeconds_ = 0;
        } else {
            seconds_ += dt;
            loadSeconds_ += loadPct * dt;
            // Drains by this interval's share of a full discharge at the current load: 10 s where
            // the full runtime is 600 s takes off 1/60.
            if (m)
                fraction_ = std::max(0.0, fraction_ - dt / m->secondsAt(loadPct));
        }
        // The UPS's own low ends the discharge once, as a full measure, and empties the fraction.
        if (upsSaysLow && !recorded_) {
            endDischarge(now, true);
            fraction_ = 0;
        }
    } else {
        // When the utility returns, a discharge not yet recorded is kept as a lower bound.
        if (onBattery_ && !recorded_)
            endDischarge(now, false);
        onBattery_ = false;
        belowLimit_ = false;
        // Recharges linearly: with the default 8 hours, one hour adds an eighth.
        fraction_ = std::min(1.0, fraction_ + dt / settings_.rechargeSeconds);
    }

    // The model is asked again because a discharge just added may have made a learned model
    // possible.
    const std::optional<RuntimeModel> now_m = model();
    if (!now_m) {
        shown_.reset();
    } else {
        const double raw = std::max(0.0, fraction_ * now_m->secondsAt(loadPct));
        // The raw value is taken at once at the first estimate, after a load change of more than 5
        // points, or at the UPS's low. Otherwise it moves at most 10 % per poll: from 600 s, to no
        // less than 540 s and no more than 660 s.
        if (!shown_ || std::fabs(loadPct - shownLoad_) > kNewLoad || (onBattery && upsSaysLow))
            shown_ = raw;
        else
            shown_ = std::clamp(raw, *shown_ * (1 - kMaxStep), *shown_ * (1 + kMaxStep));
    }
    shownLoad_ = loadPct;
    // Once set, the flag stays until the utility returns, even if the estimate rises again.
    if (onBattery && settings_.limitSeconds && shown_ && *shown_ < *settings_.limitSeconds)
        belowLimit_ = true;
    return seen_.size() != before;
}

namespace {

ProtectState::RuntimePart& state() { return ProtectState::get().runtime; }

QString filePath() { return AppPath(QStringLiteral("\\data\\runtime.json")); }

void readSettings()
{
    const ini::Section battery = ini::ReadSection(PowerIniPath(), QStringLiteral("Battery"));
    RuntimeEstimator::Settings s;
    s.datasheet = DatasheetModel(battery.value(QStringLiteral("Runtime"), QString()));
    double v = 0;
    // Recharge is given in hours; a missing or non-positive value keeps the 8-hour default.
    if (ReadsAsNumber(battery.value(QStringLiteral("Recharge"), QString()), &v) && v > 0)
        s.rechargeSeconds = v * 3600;
    if (const auto& left = CurrentSettings().runtimeLeft)
        s.limitSeconds = static_cast<int>(left->count());
    state().estimator.setSettings(s);

    BatteryStringSetting b;
    // Cell counts and voltages outside these ranges keep BatteryStringSetting's defaults.
    if (ReadsAsNumber(battery.value(QStringLiteral("Cells"), QString()), &v) && v >= 1 && v <= 1000)
        b.cells = static_cast<int>(v);
    if (ReadsAsNumber(battery.value(QStringLiteral("Nominal Voltage"), QString()), &v) && v > 0 && v <= 2000)
        b.nominalVolts = v;
    SetBatteryString(b);
}

void readFile()
{
    // The file is marked read first, so a missing, unreadable or damaged file is tried only once
    // per run.
    state().fileRead = true;
    const QString path = filePath();
    QFile f(path);
    if (!f.exists())
        return;
    // Files over 1 MiB are refused without being read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20) {
        trouble::Say(QStringLiteral("%1 cannot be read; battery runtime is learned again").arg(path));
        return;
    }
    if (std::optional<QList<Discharge>> seen = DischargesFromJson(f.readAll())) {
        state().estimator.setDischarges(*seen);
        return;
    }
    f.close();
    // The time stamp, down to the second, gives each set-aside copy its own name.
    const QString aside = path + QStringLiteral(".corrupt-") + clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::rename(path, aside);
    trouble::Say(QStringLiteral("%1 is damaged, set aside as %2; battery runtime is learned again").arg(path, aside));
}

void writeFile()
{
    // QSaveFile replaces the target only at commit, so a failed write leaves the old file whole.
    QSaveFile f(filePath());
    // The trouble has one key: it is raised on each failure and cleared by the next success.
    if (!f.open(QIODevice::WriteOnly) || f.write(DischargesToJson(state().estimator.discharges())) < 0 || !f.commit())
        trouble::Raise(QStringLiteral("runtime-file"),
                       QStringLiteral("%1 cannot be written: %2").arg(filePath(), f.errorString()));
    else
        trouble::Clear(QStringLiteral("runtime-file"), QStringLiteral("%1 is written again").arg(filePath()));
}

QString tip(const char* row) { return CaptionFor(CaptionWindow::TrayTip, QLatin1String(row), InChinese()); }

}  // namespace

RuntimeEstimator& Runtime() { return state().estimator; }

void ObserveRuntime()
{
    const qint64 ms = clock::monotonicMs();
    // Read at the start and again when the settings loader says the file
    // changed; not on a timer.
    if (state().settingsWanted) {
        state().settingsWanted = false;
        readSettings();
    }
    if (!state().fileRead)
        readFile();
    const UpsSnapshot& ups = UpsHeard();
    // Learns from the UPS's own flag only: the estimate's limit would record
    // every outage that reaches it as a full discharge.
    if (state().estimator.observe(ms, clock::now(), ups.onBattery, ups.status.LoadPct, ups.batteryLow))
        writeFile();
}

// The snapshot is checked too, so the flag counts only while the UPS is heard on battery.
bool EstimatedLow() { return UpsHeard().onBattery && state().estimator.belowLimit(); }

QString RuntimeText(std::optional<double> seconds)
{
    if (!seconds)
        return tip("RuntimeUnknown");
    // Whole seconds below 60; otherwise minutes rounded to the nearest, so 89 s reads as 1 and 90
    // s as 2.
    const qint64 s = std::llround(std::max(0.0, *seconds));
    if (s < 60)
        return tip("Seconds").arg(s);
    return tip("Minutes").arg((s + 30) / 60);
}

QString RuntimeSecondsText()
{
    const std::optional<double> s = state().estimator.secondsLeft();
    // Empty when unknown, so the variable is blank rather than 0.
    return s ? QString::number(std::llround(*s)) : QString();
}

// Only raises the flag; the reading happens in the next ObserveRuntime.
void ReloadRuntimeSettings() { state().settingsWanted = true; }

}  // namespace ups
