// Status records as users see them most, shared by the view screenshots and
// the panel benchmark: utility normal, and on battery with the output on.
#pragma once

#include "link/status.h"
#include "support/settingsaid.h"
#include "shell/hooks.h"

#include <cstdint>

namespace ups::test {

// The run time the diagram's pictures show.
constexpr int32_t kShownRunSeconds = 47 * 60;

inline void SetUtilityNormal()
{
    ResetSharedState();
    UpsStatus.LinkState = 12;
    ups::test::SetModelKey(QStringLiteral("VESPERA"));
    UpsStatus.InVolt = 221;
    UpsStatus.OutVolt = 220;
    UpsStatus.LoadPct = 36;
    UpsStatus.BattCharge = 100;
    UpsStatus.Frequency = 50;
    UpsStatus.Temperature = 31;
    UpsFlags.UtilityOk = UpsFlags.InputOk = UpsFlags.OutputOn = UpsFlags.CommOk = kTrue;
}

inline void SetOnBattery()
{
    SetUtilityNormal();
    UpsStatus.InVolt = 0;
    UpsStatus.BattCharge = 83;
    UpsStatus.Frequency = 50.1f;
    UpsFlags.UtilityOk = UpsFlags.InputOk = kFalse;
}

}  // namespace ups::test
