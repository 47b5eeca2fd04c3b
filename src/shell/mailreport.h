// The mailer's reports told as the monitor's notices: a line in the event
// list (and to the event program and desktop notifications), and a line of
// the tray tip while the queue's mails fail.
#pragma once

#include "mail/mailer.h"

#include <QString>

namespace ups {

void TellMailReport(const mail::Report& r);
// The tray tip's line while mails fail; empty while they go.
QString MailWarning();

}  // namespace ups
