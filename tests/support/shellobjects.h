// The state a test of the whole monitor runs on: what the program makes at
// start, wired as the program wires it (a header, so the support library
// links no shell).
#pragma once

#include "shell/hooks.h"
#include "shell/objects.h"
#include "support/tempfolder.h"

namespace ups::test {

struct ShellObjects : FolderObjects {
    MonitorObjects objects;
    ShellObjects() { InstallShellHooks(); }
};

}  // namespace ups::test
