#pragma once

namespace ups {

// Asks the mailer for message `number` (1..7 of the Broadcast settings).
void SendEmail(int number);

}  // namespace ups
