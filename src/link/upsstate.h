// What the flags mean, worked out in one place for every reader: the
// protection, the tray, the panel and the network server.
#pragma once

#include "link/status.h"

#include <QString>

namespace ups {

// The UPS says the utility has failed.
inline bool UtilityFailed(const UpsFlagsRec& f) { return f.UtilityOk == kFalse; }

// The load runs from the battery: the utility failed while the output is on,
// no self-test is running and the link is good. What the countdowns act on.
inline bool OnBattery(const UpsFlagsRec& f)
{
    return UtilityFailed(f) && f.OutputOn != kFalse && f.SelfTest == kFalse && f.CommOk != kFalse;
}

// The tray's picture of the state: 4 no communication, 3 fault, 1 utility,
// 2 battery.
enum StateIconIndex { kIconUtility = 1, kIconBattery = 2, kIconFault = 3, kIconNoLink = 4 };
inline int StateIconOf(const UpsFlagsRec& f)
{
    if (f.CommOk == kFalse)
        return kIconNoLink;
    if (f.UpsFault != kFalse)
        return kIconFault;
    return UtilityFailed(f) ? kIconBattery : kIconUtility;
}

// The status words of the network protocol ("OL", "OB LB", "FSD OB" ...).
QString StatusWords(const UpsFlagsRec& f, bool forcedShutdown);

}  // namespace ups
