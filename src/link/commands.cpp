#include "link/commands.h"

#include "link/status.h"

#include <array>

namespace ups {
namespace {

enum Column { kBackup, kOnLine, kBackup2, kVespera, kSmartUps, kSmartQuery, kColumns };

Column columnOf(const QString& key)
{
    if (key == QLatin1String("BACKUP"))
        return kBackup;
    if (key == QLatin1String("BACKUP2"))
        return kBackup2;
    if (key == QLatin1String("VESPERA"))
        return kVespera;
    if (key == QLatin1String("Smart-UPS"))
        return kSmartUps;
    if (key == QLatin1String("SMART UPS"))
        return kSmartQuery;
    return kOnLine;  // "ON LINE" and every unknown key
}

// Fixed strings by action and column; nullptr = no command. Rows whose text
// depends on state or arguments are finished in CommandFor.
using Row = std::array<const char*, kColumns>;
constexpr std::array<Row, 8> kTable{{
    /* SelfTest          */ {"T", nullptr, "U", "T", "U", "W"},
    /* Calibration       */ {"TL", nullptr, nullptr, "T", nullptr, "D"},
    /* SimulatePowerFail */ {"T", nullptr, "U", "U", "U", "U"},
    /* Beeper            */ {"Q", nullptr, "A", "A", "A", "A"},
    /* TurnOff           */ {nullptr, "S", "S", "S", "S", "S"},
    /* TaskC             */ {"TL", nullptr, "U", "U", "U", "D"},
    /* TaskD             */ {"T", nullptr, "U", "U", "U", "W"},
    /* TaskE             */ {"T", nullptr, nullptr, nullptr, nullptr, "W"},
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
    const Column col = columnOf(modelKey);
    switch (action) {
    case UpsAction::SelfTest:
        if (col == kVespera && selfTestRunning)
            return {};
        break;
    case UpsAction::Calibration:
        if (col == kBackup && selfTestRunning)
            return QStringLiteral("CT");
        break;
    case UpsAction::TurnOff:
        if (col == kBackup)
            return QStringLiteral("S0") + arg + QStringLiteral("R9999");
        if (modelKey == QLatin1String("ON LINE"))
            return QStringLiteral("S0") + arg + QStringLiteral("#S0") + arg;
        break;
    case UpsAction::TaskE:
        if (col == kBackup)
            return QStringLiteral("T") + arg;
        break;
    default:
        break;
    }
    const char* s = kTable[static_cast<size_t>(action)][col];
    return s ? QString::fromLatin1(s) : QString();
}

void MenuSelfTest() { queue(UpsAction::SelfTest); }
void MenuRuntimeCalibration() { queue(UpsAction::Calibration); }
void MenuSimulatePowerFail() { queue(UpsAction::SimulatePowerFail); }
void MenuTestAlarm() { queue(UpsAction::Beeper); }

}  // namespace ups
