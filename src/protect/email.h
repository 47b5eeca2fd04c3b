#pragma once

#include <QList>

namespace ups {

// Asks for message `number` (1..7 of the Broadcast settings): said as
// News().wantsMail once the monitor listens, kept here until then.
void SendEmail(int number);

// The requests made while nobody listened, oldest first; the list is emptied.
QList<int> TakeEmailRequests();

}  // namespace ups
