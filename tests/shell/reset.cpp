// This test program links the whole monitor: its fresh start is the shell's.
#include "shell/hooks.h"
#include "shell/objects.h"
#include "support/tempfolder.h"

void ups::test::ResetForTests() { ResetSharedState(); }

namespace {
struct ShellObjects : ups::test::FolderObjects {
    ups::MonitorObjects objects;  // made before the rest is reset
    ShellObjects() { ups::ResetSharedState(); }
};
}  // namespace

std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<ShellObjects>(); }
