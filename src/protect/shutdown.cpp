#include "protect/shutdown.h"

namespace ups {

void RunShutdown() {}

}  // namespace ups
