#include "link/cycle.h"

namespace ups {

void PollCycle() {}

}  // namespace ups
