// This test program links the whole monitor: each test runs on the state the
// program makes at start, made afresh.
#include "support/shellobjects.h"

std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<ShellObjects>(); }
