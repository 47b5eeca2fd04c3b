// This test program's fresh start: the folders it tests, and those below.
#define UPS_RESET_LINK
#define UPS_RESET_RECORDS
#define UPS_RESET_CONFIG
#define UPS_RESET_SCHEDULE
#define UPS_RESET_PROTECT
#define UPS_RESET_MAIL
#define UPS_RESET_NET
#include "support/layerreset.h"
#include "support/tempfolder.h"

void ups::test::ResetForTests() { ResetLayers(); }
std::unique_ptr<ups::test::FolderObjects> ups::test::MakeFolderObjects() { return std::make_unique<LayerObjects>(); }
