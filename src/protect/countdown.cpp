#include "protect/countdown.h"

namespace ups {

void OneSecondTick() {}

}  // namespace ups
