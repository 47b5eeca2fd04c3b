#include "link/commands.h"
#include "link/settings.h"

#include "link/families.h"
#include "link/network.h"
#include "link/status.h"
#include "platform/trouble.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ups {
namespace {

bool turnOffQueued = false;
RemoteCommandRoute remoteRoute;

bool queue(UpsAction a)
{
    if (OnNetwork()) {
        const QString why = RemoteCommandWhyNot(a);
        if (!why.isEmpty()) {
            trouble::Say(QStringLiteral("UPS command not sent to the network UPS server (%1)").arg(why));
            return false;
        }
        remoteRoute.send(a);
        return true;
    }
    const QString cmd = CommandFor(a, CurrentSettings().ModelKey, UpsFlags.SelfTest != kFalse);
    return cmd.isEmpty() || QueueCommand(cmd);
}

// Tenths of a minute below one ("%1" .2 to .9), else whole minutes in two
// digits up to `high`. Anything else is brought to the nearest; a text that
// is no number to "01", the dialog's own fallback.
QString delayField(const QString& minutes, const ArgRange& r, bool* changed)
{
    bool isNumber = false;
    const double v = minutes.trimmed().toDouble(&isNumber);
    QString field;
    bool exact = false;
    if (!isNumber || !std::isfinite(v)) {
        field = QStringLiteral("01");
    } else if (std::nearbyint(v * 10) < 10) {
        // Halves go to the even neighbour, as every other rounding here does.
        const long tenths = std::clamp(static_cast<long>(std::nearbyint(v * 10)), long{r.low}, 9L);
        field = QLatin1Char('.') + QString::number(tenths);
        exact = std::abs(v * 10 - static_cast<double>(tenths)) < 1e-6;
    } else {
        const long whole = std::clamp(static_cast<long>(std::nearbyint(v)), 1L, long{r.high});
        field = QStringLiteral("%1").arg(whole, 2, 10, QLatin1Char('0'));
        exact = std::abs(v - static_cast<double>(whole)) < 1e-6;
    }
    if (changed)
        *changed = !exact;
    return field;
}

// One digit from `low` to `high`.
QString digitField(const QString& arg, const ArgRange& r, bool* changed)
{
    bool isNumber = false;
    const int v = arg.trimmed().toInt(&isNumber);
    if (isNumber && arg.size() == 1 && v >= r.low && v <= r.high) {
        *changed = false;
        return arg;
    }
    *changed = true;
    return r.clamp ? QString::number(std::clamp(isNumber ? v : r.low, r.low, r.high)) : QString();
}

QString rangeText(const ArgRange& r)
{
    if (r.kind == ArgKind::Delay)
        return QStringLiteral(".%1 to .9 or 1 to %2 minutes").arg(r.low).arg(r.high);
    return QStringLiteral("%1 to %2").arg(r.low).arg(r.high);
}

const CommandFormat* rowOf(UpsAction action, const QString& modelKey)
{
    const Dialect* d = FamilyOf(modelKey).dialect;
    if (!d)
        return nullptr;
    for (const CommandFormat& c : d->commands)
        if (c.action == action)
            return &c;
    return nullptr;
}

}  // namespace

QString TurnOffDelayField(const QString& minutes, bool* changed) { return delayField(minutes, kTurnOffDelay, changed); }

bool TurnOffDelayValid(const QString& minutes)
{
    bool changed = true;
    TurnOffDelayField(minutes, &changed);
    return !changed;
}

bool QueueCommand(const QString& cmd, CommandKind kind)
{
    if (cmd.isEmpty())
        return true;
    if (OnNetwork()) {
        // The UPS belongs to the server that reports it; this monitor only reads it.
        trouble::Say(QStringLiteral("UPS command %1 not sent: the UPS is read over the network").arg(cmd));
        return false;
    }
    if (kind != CommandKind::TurnOff && TurnOffWaiting()) {
        trouble::Say(QStringLiteral("UPS command %1 refused: the UPS turn-off is waiting to be sent").arg(cmd));
        return false;
    }
    PendingCommand = cmd;
    turnOffQueued = kind == CommandKind::TurnOff;
    return true;
}

bool TurnOffWaiting() { return turnOffQueued && !PendingCommand.isEmpty(); }

BuiltCommand BuildCommand(UpsAction action, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const CommandFormat* row = rowOf(action, modelKey);
    const char* text = row && selfTestRunning && row->whileSelfTest ? row->whileSelfTest : row ? row->text : nullptr;
    if (!text || !*text)
        return {CommandOutcome::None, {}, {}, {}};
    const ArgRange& r = row->arg;
    if (r.kind == ArgKind::None)
        return {CommandOutcome::Ready, QString::fromLatin1(text), {}, {}};
    bool changed = false;
    const QString field = r.kind == ArgKind::Delay ? delayField(arg, r, &changed) : digitField(arg, r, &changed);
    const QString name = QLatin1String(r.name);
    if (!changed)
        return {CommandOutcome::Ready, QString::fromLatin1(text).arg(field), {}, name};
    const QString why = QStringLiteral("%1 \"%2\" is outside what the UPS reads (%3)").arg(name, arg, rangeText(r));
    if (field.isEmpty())
        return {CommandOutcome::Refused, {}, why, name};
    return {CommandOutcome::Adjusted, QString::fromLatin1(text).arg(field),
            why + QStringLiteral(": %1 is sent").arg(field), name};
}

QList<NetCommand> NetCommands(const QString& modelKey)
{
    QList<NetCommand> out;
    if (const Dialect* d = FamilyOf(modelKey).dialect)
        for (const CommandFormat& c : d->commands)
            if (c.netName)
                out.append({QString::fromLatin1(c.netName), c.action});
    return out;
}

std::optional<NetCommand> FindNetCommand(const QString& name, const QString& modelKey)
{
    for (const NetCommand& c : NetCommands(modelKey))
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return std::nullopt;
}

BuiltCommand BuildNetCommand(const NetCommand& c, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const CommandFormat* row = rowOf(c.action, modelKey);
    const bool noneWhileTest = row && row->whileSelfTest && !*row->whileSelfTest;
    return BuildCommand(c.action, modelKey, selfTestRunning && noneWhileTest, arg);
}

QString CommandFor(UpsAction action, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const BuiltCommand c = BuildCommand(action, modelKey, selfTestRunning, arg);
    if (c.outcome == CommandOutcome::Adjusted)
        trouble::Raise(c.argName.toLower(), c.why);
    else if (c.outcome == CommandOutcome::Refused)
        trouble::Say(QStringLiteral("UPS command not sent: ") + c.why);
    return c.text;
}

QStringList NetNamesOf(UpsAction action)
{
    QStringList out;
    for (const FamilyInfo* f : ListedFamilies())
        if (f->dialect)
            for (const CommandFormat& c : f->dialect->commands)
                if (c.action == action && c.netName && !out.contains(QLatin1String(c.netName)))
                    out << QString::fromLatin1(c.netName);
    return out;
}

void SetRemoteCommandRoute(RemoteCommandRoute route) { remoteRoute = std::move(route); }

QString RemoteCommandWhyNot(UpsAction action)
{
    if (!OnNetwork())
        return {};
    if (!remoteRoute.whyNot || !remoteRoute.send)
        return QStringLiteral("NetworkNoCommands");
    return remoteRoute.whyNot(action);
}

bool MenuSelfTest() { return queue(UpsAction::SelfTest); }
bool MenuRuntimeCalibration() { return queue(UpsAction::Calibration); }
bool MenuSimulatePowerFail() { return queue(UpsAction::SimulatePowerFail); }
bool MenuTestAlarm() { return queue(UpsAction::Beeper); }

}  // namespace ups
