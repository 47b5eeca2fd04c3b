// Test aids of the probe build (upsmonitor-probe, the monitor with these
// added; never installed), active only when their variables are set:
//   UPS_STATE_DUMP=<file>    the link state is rewritten there after every
//                            poll cycle, one key=value per line;
//   UPS_COMMAND_FILE=<file>  a file holding one line ("selftest",
//                            "calibration", "powerfail", "beep", "turnoff")
//                            is taken and deleted, and that command queued as
//                            the menu or the shutdown sequence would;
//   UPS_DETECT_DEVICES=<paths>  devices (':' between them) Detect tries
//                            after the system's, a simulator's pty.
// The variables are read once, at the first poll cycle, not on every one.
#pragma once

#include <QString>

namespace ups {

// The link state as the dump writes it.
QString LinkStateText(int interval);
void DumpLinkState(int interval);
void RunTestCommand();
// Reads the two variables again (tests that change them in-process).
void ReadTestAidEnvironment();

}  // namespace ups
