#pragma once

#include <QList>

namespace ups {

// Asks the mailer for message `number` (1..7 of the Broadcast settings).
void SendEmail(int number);

// The requests made since the last call, oldest first; the list is emptied.
QList<int> TakeEmailRequests();

}  // namespace ups
