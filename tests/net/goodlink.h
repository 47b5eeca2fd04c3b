// A good link to a "BACKUP" unit on utility power, with the readings the
// network tests ask for (those of the dummy UPS the differential test reads).
#pragma once

#include "link/status.h"
#include "support/settingsaid.h"

namespace ups::test {

inline void GoodBackupLink()
{
    ups::test::SetModelKey("BACKUP");
    Ups().status.LinkState = kLinkGood;
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().status.InVolt = 229.5f;
    Ups().status.OutVolt = 230;
    Ups().status.LoadPct = 17;
    Ups().status.BattVolt = 13.8f;
    Ups().status.Frequency = 50;
    Ups().status.Temperature = 30.5f;
    Ups().publish();
}

}  // namespace ups::test
