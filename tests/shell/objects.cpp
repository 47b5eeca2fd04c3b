// This test program links the whole monitor: each test runs on the state the
// program makes at start, made afresh.
#include "shell/hooks.h"
#include "shell/objects.h"
#include "support/tempfolder.h"

namespace {
struct ShellObjects : ups::test::FolderObjects {
    ups::MonitorObjects objects;  // wired below as the program wires them
    ShellObjects() { ups::InstallShellHooks(); }
};
}  // namespace

std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<ShellObjects>(); }
