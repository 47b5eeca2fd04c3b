// Desktop notifications of the conditions that matter where the user is:
// one notification per condition (utility failure, battery low, UPS fault,
// link lost, mail failing) that its resolution closes, the running countdown
// updated in place, and the shutdown. [Config] Desktop Notifications switches them.
#pragma once

#include "protect/events.h"

#include <QString>

namespace ups {

// The listener that turns events into notifications.
EventListener& DesktopAlerts();
// The one-second timer's word: seconds left of a running countdown, or -1.
void AlertCountdown(int secondsLeft);
// "Send test notification".
void SendTestNotification();
// "2 min 13 s" in the current language.
QString DurationText(qint64 seconds);

}  // namespace ups
