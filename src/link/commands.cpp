#include "link/commands.h"

#include "link/families.h"
#include "link/status.h"

#include <array>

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

void queue(UpsAction a)
{
    const QString cmd = CommandFor(a, UpsStatus.ModelKey, UpsFlags.SelfTest != kFalse);
    if (!cmd.isEmpty())
        PendingCommand = cmd;
}

}  // namespace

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
    case UpsAction::TurnOff:
        if (col == Family::Backup)
            return QStringLiteral("S0") + arg + QStringLiteral("R9999");
        if (modelKey == QLatin1String("ON LINE"))
            return QStringLiteral("S0") + arg + QStringLiteral("#S0") + arg;
        break;
    case UpsAction::TaskE:
        if (col == Family::Backup)
            return QStringLiteral("T") + arg;
        break;
    default:
        break;
    }
    const char* s = kTable[static_cast<size_t>(action)][static_cast<size_t>(col)];
    return s ? QString::fromLatin1(s) : QString();
}

void MenuSelfTest() { queue(UpsAction::SelfTest); }
void MenuRuntimeCalibration() { queue(UpsAction::Calibration); }
void MenuSimulatePowerFail() { queue(UpsAction::SimulatePowerFail); }
void MenuTestAlarm() { queue(UpsAction::Beeper); }

}  // namespace ups
