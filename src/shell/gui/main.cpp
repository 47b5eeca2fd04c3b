/*
 * Program entry: hands the whole run, and its exit status, to RunMonitor.
 */
#include "shell/gui/monitormain.h"

int main(int argc, char** argv) { return ups::RunMonitor(argc, argv); }
