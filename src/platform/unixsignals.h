// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so a logout
// or kill still runs the orderly exit.
#pragma once

#include <functional>

namespace ups {

void InstallTerminationHandler(std::function<void()> onTerminate);

}  // namespace ups
