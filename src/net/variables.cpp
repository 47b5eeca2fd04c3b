#include "net/variables.h"

#include "link/decoders.h"
#include "link/families.h"
#include "link/status.h"

#include <algorithm>
#include <cmath>

namespace ups::net {
namespace {

QString fixed1(float v) { return QString::number(static_cast<double>(v), 'f', 1); }
QString whole(double v) { return QString::number(static_cast<qint64>(RoundHalfEven(v))); }

// As the panel shows it: worked out from the battery voltage for the
// families whose UPS does not report a charge.
QString batteryCharge(const UpsStatusRec& s)
{
    const FamilyInfo* fam = FindFamily(s.ModelKey);
    if (fam && fam->charge.span != 0) {
        const ChargeFromVolts& c = fam->charge;
        const double bv = s.BattVolt;
        return bv > c.above ? whole(std::min(100.0, (bv - c.empty) * 100 / c.span)) : QStringLiteral("0");
    }
    return whole(std::clamp(static_cast<double>(s.BattCharge), 0.0, 100.0));
}

QString statusWords(bool forcedShutdown)
{
    const UpsFlagsRec& f = UpsFlags;
    QStringList w;
    if (forcedShutdown)
        w << QStringLiteral("FSD");
    w << (f.UtilityOk != kFalse ? QStringLiteral("OL") : QStringLiteral("OB"));
    if (f.BattLow != kFalse)
        w << QStringLiteral("LB");
    if (f.TrimActive != kFalse)
        w << QStringLiteral("TRIM");
    if (f.BoostActive != kFalse)
        w << QStringLiteral("BOOST");
    if (f.SelfTest != kFalse)
        w << QStringLiteral("CAL");
    if (f.OutputOn == kFalse)
        w << QStringLiteral("OFF");
    if (f.UpsFault != kFalse)
        w << QStringLiteral("ALARM");
    return w.join(QLatin1Char(' '));
}

struct Description {
    const char* name;
    const char* text;
};
constexpr Description kDescriptions[] = {
    {"battery.charge", "Battery charge (percent of full)"},
    {"battery.voltage", "Battery voltage (V)"},
    {"device.mfr", "Device manufacturer"},
    {"device.model", "Device model"},
    {"device.type", "Device type"},
    {"driver.name", "Driver name"},
    {"driver.version", "Driver version"},
    {"input.frequency", "Input line frequency (Hz)"},
    {"input.voltage", "Input voltage (V)"},
    {"output.voltage", "Output voltage (V)"},
    {"ups.firmware", "UPS firmware"},
    {"ups.load", "Load on UPS (percent of full)"},
    {"ups.mfr", "UPS manufacturer"},
    {"ups.model", "UPS model"},
    {"ups.status", "UPS status"},
    {"ups.temperature", "UPS temperature (degrees C)"},
};

}  // namespace

bool DataStale() { return UpsFlags.CommOk == kFalse || UpsStatus.LinkState == 0; }

QList<Variable> UpsVariables(bool forcedShutdown)
{
    const UpsStatusRec& s = UpsStatus;
    const FamilyInfo& fam = FamilyOf(s.ModelKey);
    QList<Variable> v;
    v.append({QStringLiteral("battery.charge"), batteryCharge(s), true});
    v.append({QStringLiteral("battery.voltage"), QString::number(static_cast<double>(s.BattVolt), 'f', 2), true});
    const QString mfr = s.Manufacturer.trimmed();
    const QString model = s.ModelName.trimmed();
    const QString firmware = s.Revision.trimmed();
    if (!mfr.isEmpty()) {
        v.append({QStringLiteral("device.mfr"), mfr, false});
        v.append({QStringLiteral("ups.mfr"), mfr, false});
    }
    if (!model.isEmpty()) {
        v.append({QStringLiteral("device.model"), model, false});
        v.append({QStringLiteral("ups.model"), model, false});
    }
    if (!firmware.isEmpty())
        v.append({QStringLiteral("ups.firmware"), firmware, false});
    v.append({QStringLiteral("device.type"), QStringLiteral("ups"), false});
    v.append({QStringLiteral("driver.name"), QStringLiteral("upsmonitor"), false});
    v.append({QStringLiteral("driver.version"), QStringLiteral(UPS_VERSION), false});
    v.append({QStringLiteral("input.frequency"), fixed1(s.Frequency), true});
    v.append({QStringLiteral("input.voltage"), fixed1(s.InVolt), true});
    v.append({QStringLiteral("output.voltage"), fixed1(s.OutVolt), true});
    v.append({QStringLiteral("ups.load"), whole(s.LoadPct), true});
    v.append({QStringLiteral("ups.status"), statusWords(forcedShutdown), false});
    // The binary-frame families report no temperature (the record holds 0).
    if (!fam.binaryFrame())
        v.append({QStringLiteral("ups.temperature"), fixed1(s.Temperature), true});
    std::sort(v.begin(), v.end(), [](const Variable& a, const Variable& b) { return a.name < b.name; });
    return v;
}

QString VariableDescription(const QString& name)
{
    for (const Description& d : kDescriptions)
        if (name.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(d.text);
    return {};
}

}  // namespace ups::net
