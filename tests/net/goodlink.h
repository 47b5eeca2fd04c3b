// A good link to a "BACKUP" unit on utility power, with the readings the
// network tests ask for (those of the dummy UPS the differential test reads).
#pragma once

#include "link/status.h"
#include "support/settingsaid.h"

namespace ups::test {

inline void GoodBackupLink()
{
    ups::test::SetModelKey("BACKUP");
    UpsStatus.LinkState = kLinkGood;
    UpsFlags.CommOk = kTrue;
    UpsFlags.UtilityOk = kTrue;
    UpsFlags.OutputOn = kTrue;
    UpsStatus.InVolt = 229.5f;
    UpsStatus.OutVolt = 230;
    UpsStatus.LoadPct = 17;
    UpsStatus.BattVolt = 13.8f;
    UpsStatus.Frequency = 50;
    UpsStatus.Temperature = 30.5f;
}

}  // namespace ups::test
