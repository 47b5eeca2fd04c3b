#include "protect/email.h"

namespace ups {

void SendEmail(int number) { (void)number; }

}  // namespace ups
