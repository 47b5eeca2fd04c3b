// Status records as users see them most, shared by the view screenshots and
// the panel benchmark: utility normal, and on battery with the output on.
#pragma once

#include "link/status.h"
#include "support/settingsaid.h"
#include "protect/countdown.h"
#include "support/tempfolder.h"

#include <cstdint>
#include <memory>

namespace ups::test {

// The run time the diagram's pictures show.
constexpr int32_t kShownRunSeconds = 47 * 60;

// Each starts afresh: the objects it returns hold that state while they live.
[[nodiscard]] inline std::unique_ptr<FolderObjects> SetUtilityNormal()
{
    auto fresh = MakeFolderObjects();
    Ups().status.LinkState = 12;
    ups::test::SetModelKey(QStringLiteral("VESPERA"));
    Ups().status.InVolt = 221;
    Ups().status.OutVolt = 220;
    Ups().status.LoadPct = 36;
    Ups().status.BattCharge = 100;
    Ups().status.Frequency = 50;
    Ups().status.Temperature = 31;
    Ups().flags.UtilityOk = Ups().flags.InputOk = Ups().flags.OutputOn = Ups().flags.CommOk = kTrue;
    Ups().publish();
    return fresh;
}

[[nodiscard]] inline std::unique_ptr<FolderObjects> SetOnBattery()
{
    auto fresh = SetUtilityNormal();
    Ups().status.InVolt = 0;
    Ups().status.BattCharge = 83;
    Ups().status.Frequency = 50.1f;
    Ups().flags.UtilityOk = Ups().flags.InputOk = kFalse;
    Ups().publish();
    return fresh;
}

}  // namespace ups::test
