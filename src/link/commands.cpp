#include "link/commands.h"

#include "link/families.h"
#include "link/network.h"
#include "link/status.h"
#include "platform/trouble.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ups {
namespace {

// The command table's columns are the families, in the family table's order.
constexpr std::size_t kColumns = 6;
static_assert(static_cast<std::size_t>(Family::SmartQuery) + 1 == kColumns);

Family columnOf(const QString& key) { return FamilyOf(key).family; }

// Fixed strings by action and column; nullptr = no command. Rows whose text
// depends on state or arguments are finished in CommandFor.
using Row = std::array<const char*, kColumns>;
constexpr std::array<Row, 8> kTable{{
    //                      VESPERA Smart-UPS BACKUP2 BACKUP ON LINE SMART UPS
    /* SelfTest          */ {"T", "U", "U", "T", nullptr, "W"},
    /* Calibration       */ {"T", nullptr, nullptr, "TL", nullptr, "D"},
    /* SimulatePowerFail */ {"U", "U", "U", "T", nullptr, "U"},
    /* Beeper            */ {"A", "A", "A", "Q", nullptr, "A"},
    /* TurnOff           */ {"S", "S", "S", nullptr, "S", "S"},
    /* TaskC             */ {"U", "U", "U", "TL", nullptr, "D"},
    /* TaskD             */ {"U", "U", "U", "T", nullptr, "W"},
    /* TaskE             */ {nullptr, nullptr, nullptr, "T", nullptr, "W"},
}};

bool turnOffQueued = false;

bool queue(UpsAction a)
{
    const QString cmd = CommandFor(a, UpsStatus.ModelKey, UpsFlags.SelfTest != kFalse);
    return cmd.isEmpty() || QueueCommand(cmd);
}

// Tenths of a minute from .2 to .9, or whole minutes from 1 to 10.
constexpr int kMinTenths = 2;
constexpr int kMaxMinutes = 10;

}  // namespace

QString TurnOffDelayField(const QString& minutes, bool* changed)
{
    bool isNumber = false;
    const double v = minutes.trimmed().toDouble(&isNumber);
    QString field;
    bool exact = false;
    if (!isNumber || !std::isfinite(v)) {
        field = QStringLiteral("01");
    } else if (std::nearbyint(v * 10) < 10) {
        // Halves go to the even neighbour, as every other rounding here does.
        const long tenths = std::clamp(static_cast<long>(std::nearbyint(v * 10)), long{kMinTenths}, 9L);
        field = QLatin1Char('.') + QString::number(tenths);
        exact = std::abs(v * 10 - static_cast<double>(tenths)) < 1e-6;
    } else {
        const long whole = std::clamp(static_cast<long>(std::nearbyint(v)), 1L, long{kMaxMinutes});
        field = QStringLiteral("%1").arg(whole, 2, 10, QLatin1Char('0'));
        exact = std::abs(v - static_cast<double>(whole)) < 1e-6;
    }
    if (changed)
        *changed = !exact;
    return field;
}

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

QString CommandFor(UpsAction action, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const Family col = columnOf(modelKey);
    switch (action) {
    case UpsAction::SelfTest:
        if (col == Family::Vespera && selfTestRunning)
            return {};
        break;
    case UpsAction::Calibration:
        if (col == Family::Backup && selfTestRunning)
            return QStringLiteral("CT");
        break;
    case UpsAction::TurnOff: {
        bool changed = false;
        const QString d = TurnOffDelayField(arg, &changed);
        if (changed && (col == Family::Backup || modelKey == QLatin1String("ON LINE")))
            trouble::Raise(QStringLiteral("turnoff delay"),
                           QStringLiteral("TurnOff Delay \"%1\" is no delay the UPS reads (.2 to .9 or 1 to 10 "
                                          "minutes): %2 is sent")
                               .arg(arg, d));
        if (col == Family::Backup)
            return QLatin1Char('S') + d + QStringLiteral("R9999");
        if (modelKey == QLatin1String("ON LINE"))
            return QLatin1Char('S') + d + QStringLiteral("#S") + d;
        break;
    }
    case UpsAction::TaskE:
        // The timed test takes two digits of minutes.
        if (col == Family::Backup)
            return QStringLiteral("T0") + arg;
        break;
    default: break;
    }
    const char* s = kTable[static_cast<size_t>(action)][static_cast<size_t>(col)];
    return s ? QString::fromLatin1(s) : QString();
}

bool MenuSelfTest() { return queue(UpsAction::SelfTest); }
bool MenuRuntimeCalibration() { return queue(UpsAction::Calibration); }
bool MenuSimulatePowerFail() { return queue(UpsAction::SimulatePowerFail); }
bool MenuTestAlarm() { return queue(UpsAction::Beeper); }

}  // namespace ups
