// The shell drives: it installs the steps the link's cycle and the
// protection ask of the subsystems above them.
#pragma once

namespace ups {

// Installs the shell's cycle driver and monitor host, and hands the link's
// snapshots to protection and to the readers that keep them (the host window
// does, and every test's fresh state).
void InstallShellHooks();

}  // namespace ups
