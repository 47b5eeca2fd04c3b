#pragma once

#include <QList>

namespace ups {

// Asks the mailer for message `number` (1..7 of the Broadcast settings).
void SendEmail(int number);

// The requests made since the last call, oldest first; the list is emptied.
// Only requests made while no sink is installed are kept here.
QList<int> TakeEmailRequests();

// Where requests go once the monitor runs (its mailer); nullptr keeps them
// for TakeEmailRequests.
using EmailSink = void (*)(int number);
void SetEmailSink(EmailSink sink);

}  // namespace ups
