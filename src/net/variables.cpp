/*
 * Answers the network server's questions about the UPS from a fixed table of protocol variables.
 * Each row gives a test of whether the current model family and status record provide the
 * variable, a function that formats its value, and a description. UpsVariables walks the whole
 * table, UpsVariable finds one row case-insensitively, and both read ServedUps() and the current
 * link's model at the moment of the call. The instant commands offered to clients come from
 * NetCommands for the current model, but none are offered while the UPS is itself read from
 * another server.
 */
#include "net/variables.h"
#include "link/settings.h"

#include "config/loadconfig.h"
#include "link/commands.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/network.h"
#include "link/status.h"
#include "link/upsstate.h"
#include "net/netstate.h"
#include "protect/countdown.h"
#include "protect/runtime.h"

#include <algorithm>

namespace ups::net {
namespace {

// One decimal, so 229.96 becomes "230.0".
QString fixed1(float v) { return QString::number(static_cast<double>(v), 'f', 1); }
// Rounded by RoundHalfEven, then printed with no decimal point.
QString whole(double v) { return QString::number(static_cast<qint64>(RoundHalfEven(v))); }

// As the panel shows it: worked out from the battery voltage for the
// families whose UPS does not report a charge.
QString batteryCharge(const UpsStatusRec& s) { return whole(BatteryChargeShown(s)); }

// Every variable the server may give, in name order: whether the model
// family and the record provide it, its value, and its description.
struct VarRow {
    const char* name;
    // Copied into Variable::number: true for a reading, false for text.
    bool number;
    // Asked on each request, so a variable can appear or vanish between two requests as the record
    // or the settings change.
    bool (*provided)(const FamilyInfo& fam, const UpsStatusRec& s);
    // The bool is the server's forced-shutdown state; only ups.status uses it.
    QString (*value)(const UpsStatusRec& s, bool forcedShutdown);
    const char* description;
};

bool always(const FamilyInfo&, const UpsStatusRec&) { return true; }
// A name that is blank after trimming counts as not provided, both here and for the model and
// firmware.
bool haveMfr(const FamilyInfo&, const UpsStatusRec& s) { return !s.Manufacturer.trimmed().isEmpty(); }
bool haveModel(const FamilyInfo&, const UpsStatusRec& s) { return !s.ModelName.trimmed().isEmpty(); }
bool haveFirmware(const FamilyInfo&, const UpsStatusRec& s) { return !s.Revision.trimmed().isEmpty(); }
// The binary-frame families report no temperature (the record holds 0).
bool haveTemperature(const FamilyInfo& fam, const UpsStatusRec&) { return !fam.binaryFrame(); }

// Only while there is an estimate (learned or from the datasheet) and a limit.
bool haveRuntime(const FamilyInfo&, const UpsStatusRec&) { return Runtime().secondsLeft().has_value(); }
// battery.runtime.low dereferences this limit, so the row is offered only while the limit exists.
bool haveRuntimeLimit(const FamilyInfo&, const UpsStatusRec&) { return Runtime().settings().limitSeconds.has_value(); }

// The beeper's status is read from the same Spare9 flag, so it is listed only for families that
// report that flag.
bool haveBeeper(const FamilyInfo& fam, const UpsStatusRec&) { return fam.reports(Flag::Spare9); }

// Only where the turn-off carries the delay: a UPS that takes a bare turn-off
// keeps a delay of its own that the monitor does not know.
bool haveTurnOffDelay(const FamilyInfo&, const UpsStatusRec&)
{
    // True only when the built turn-off command carries an argument of the turn-off delay's name.
    return BuildCommand(UpsAction::TurnOff, CurrentLink().ModelKey).argName == QLatin1String(kTurnOffDelay.name);
}
// In seconds, as the UPS reads the configured minutes.
QString turnOffDelay(const UpsStatusRec&, bool)
{
    constexpr double kSecondsPerMinute = 60;
    // The configured field is read as minutes and multiplied by 60, so a field reading 2 gives
    // "120".
    return whole(TurnOffDelayField(CurrentSettings().turnOffDelay).toDouble() * kSecondsPerMinute);
}

// Battery low as protection decides it: the UPS's flag or the run-time
// estimate's limit.
UpsFlagsRec servedFlags()
{
    // A copy, so the served record itself is not changed.
    UpsFlagsRec f = ServedUps().flags;
    // BattLow is replaced by protection's own decision, so ups.status can report low battery on
    // the run-time limit even when the UPS's flag is clear.
    f.BattLow = vb(BatteryLow());
    return f;
}

QString mfr(const UpsStatusRec& s, bool) { return s.Manufacturer.trimmed(); }
// device.model and ups.model share this function, and device.mfr and ups.mfr share mfr, so each
// pair always gives the same text.
QString model(const UpsStatusRec& s, bool) { return s.ModelName.trimmed(); }

// clang-format off
const VarRow kVars[] = {
    {"battery.charge", true, always, [](const UpsStatusRec& s, bool) { return batteryCharge(s); },
     "Battery charge (percent of full)"},
    {"battery.runtime", true, haveRuntime, [](const UpsStatusRec&, bool) { return RuntimeSecondsText(); },
     "Battery runtime (seconds)"},
    {"battery.runtime.low", true, haveRuntimeLimit,
     [](const UpsStatusRec&, bool) { return QString::number(*Runtime().settings().limitSeconds); },
     "Remaining battery runtime when UPS switches to LB (seconds)"},
    {"battery.voltage", true, always,
     [](const UpsStatusRec& s, bool) { return QString::number(static_cast<double>(s.BattVolt), 'f', 2); },
     "Battery voltage (V)"},
    {"device.mfr", false, haveMfr, mfr, "Device manufacturer"},
    {"device.model", false, haveModel, model, "Device model"},
    {"device.type", false, always, [](const UpsStatusRec&, bool) { return QStringLiteral("ups"); }, "Device type"},
    {"driver.name", false, always, [](const UpsStatusRec&, bool) { return QStringLiteral("upsmonitor"); },
     "Driver name"},
    {"driver.version", false, always, [](const UpsStatusRec&, bool) { return QStringLiteral(UPS_VERSION); },
     "Driver version"},
    {"input.frequency", true, always, [](const UpsStatusRec& s, bool) { return fixed1(s.Frequency); },
     "Input line frequency (Hz)"},
    {"input.voltage", true, always, [](const UpsStatusRec& s, bool) { return fixed1(s.InVolt); },
     "Input voltage (V)"},
    {"output.voltage", true, always, [](const UpsStatusRec& s, bool) { return fixed1(s.OutVolt); },
     "Output voltage (V)"},
    {"ups.beeper.status", false, haveBeeper,
     [](const UpsStatusRec&, bool) { return QString::fromLatin1(ServedUps().flags.Spare9 != kFalse ? "enabled" : "disabled"); },
     "UPS beeper status"},
    {"ups.delay.shutdown", true, haveTurnOffDelay, turnOffDelay,
     "Interval to wait after shutdown with delay command (seconds)"},
    {"ups.firmware", false, haveFirmware, [](const UpsStatusRec& s, bool) { return s.Revision.trimmed(); },
     "UPS firmware"},
    {"ups.load", true, always, [](const UpsStatusRec& s, bool) { return whole(s.LoadPct); },
     "Load on UPS (percent of full)"},
    {"ups.mfr", false, haveMfr, mfr, "UPS manufacturer"},
    {"ups.model", false, haveModel, model, "UPS model"},
    {"ups.status", false, always, [](const UpsStatusRec&, bool fsd) { return StatusWords(servedFlags(), fsd); }, "UPS status"},
    {"ups.temperature", true, haveTemperature, [](const UpsStatusRec& s, bool) { return fixed1(s.Temperature); },
     "UPS temperature (degrees C)"},
};
// clang-format on

const VarRow* rowOf(const QString& name)
{
    // A linear, case-insensitive search that returns the first match. kVars must stay in name
    // order, because UpsVariables lists the rows in table order and promises a sorted list.
    for (const VarRow& r : kVars)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

}  // namespace

// Stale while communication is lost, or while the link state is still 0.
bool DataStale() { return ServedUps().commLost || ServedUps().status.LinkState == 0; }

QList<Variable> UpsVariables(bool forcedShutdown)
{
    const UpsStatusRec& s = ServedUps().status;
    // The family is looked up once, for all the rows.
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    QList<Variable> v;
    for (const VarRow& r : kVars)
        if (r.provided(fam, s))
            v.append({QString::fromLatin1(r.name), r.value(s, forcedShutdown), r.number});
    return v;
}

// The same provided test as UpsVariables, so a client cannot read one variable that the list
// leaves out.
std::optional<Variable> UpsVariable(const QString& name, bool forcedShutdown)
{
    const VarRow* r = rowOf(name);
    if (!r || !r->provided(FamilyOf(CurrentLink().ModelKey), ServedUps().status))
        return std::nullopt;
    // The table's own spelling is returned, so a request for "UPS.LOAD" answers as "ups.load".
    return Variable{QString::fromLatin1(r->name), r->value(ServedUps().status, forcedShutdown), r->number};
}

QString VariableDescription(const QString& name)
{
    const VarRow* r = rowOf(name);
    // The description is given whether or not the current UPS provides the variable.
    return r ? QString::fromLatin1(r->description) : QString();
}

namespace {

struct CommandText {
    const char* name;
    const char* description;
};
// Descriptions exist only for these seven names; any other command gets an empty one.
const CommandText kCommandTexts[] = {
    {"beeper.toggle", "Toggle the UPS beeper"},
    {"calibrate.start", "Start runtime calibration"},
    {"shutdown.return", "Turn off the load and return when power is back"},
    {"test.battery.start.deep", "Start a deep battery test"},
    {"test.battery.start.quick", "Start a quick battery test"},
    {"test.battery.stop", "Stop the battery test"},
    {"test.failure.start", "Start a simulated power failure"},
};

}  // namespace

QList<OfferedCommand> OfferedCommands()
{
    // A UPS read from another server is commanded there.
    if (OnNetwork())
        return {};
    QList<OfferedCommand> out;
    for (const NetCommand& c : NetCommands(CurrentLink().ModelKey))
        out.append({c.name, c.action == UpsAction::TurnOff});
    return out;
}

std::optional<OfferedCommand> FindOfferedCommand(const QString& name)
{
    // The offered list is built again on each call, then searched for the first case-insensitive
    // match. An unoffered name gives nullopt even when it has a description.
    for (const OfferedCommand& c : OfferedCommands())
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return std::nullopt;
}

QString CommandDescription(const QString& name)
{
    // Looked up in the fixed texts alone, whether or not the command is offered now.
    for (const CommandText& t : kCommandTexts)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(t.description);
    return {};
}

}  // namespace ups::net
