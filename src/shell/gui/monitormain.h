// The whole run of the monitor, from the command line to the exit.
#pragma once

#include <functional>

namespace ups {

class UpsMon;

// `beforeStart` sees the host window before start-up (a test build adds its
// aids there).
int RunMonitor(int argc, char** argv, const std::function<void(UpsMon&)>& beforeStart = {});

}  // namespace ups
