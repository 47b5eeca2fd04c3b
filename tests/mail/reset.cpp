// This test program links the whole monitor: its fresh start is the shell's.
#include "shell/hooks.h"
#include "support/tempfolder.h"

void ups::test::ResetForTests() { ResetSharedState(); }
