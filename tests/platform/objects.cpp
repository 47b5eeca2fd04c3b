// What each test of this program runs on: the state of the folders it tests,
// and of those below, made afresh.
#include "support/layerobjects.h"
#include "support/tempfolder.h"

std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<LayerObjects>(); }
