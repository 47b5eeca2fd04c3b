// What each test of this program runs on: the state of the folders it tests,
// and of those below, made afresh.
#define UPS_OBJECTS_RECORDS
#include "support/layerobjects.h"
#include "support/tempfolder.h"

std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<LayerObjects>(); }
