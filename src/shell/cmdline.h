// The monitor's command line. Options of its own are read here, before any
// window system is needed; options with a single dash are left to Qt.
#pragma once

#include <QString>
#include <vector>

namespace ups {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool paths = false;
    bool autostart = false;  // started by the desktop session
    bool testHook = false;   // run the event program once, and end
    bool show = false;       // show the panel (the running copy's, if one runs)
    QString folder;          // --folder DIR
    QString error;           // set when the line cannot be used
    // argv[0] and what is left for Qt, null-terminated as argv is.
    std::vector<char*> rest;
};

CommandLine ParseCommandLine(int argc, char** argv);
QString UsageText();
// --test-hook: runs the event program once with a TEST event and prints
// what happened; the exit status is 0 when it ran and exited 0. Needs a
// QCoreApplication.
int RunTestHook();
QString VersionText();

}  // namespace ups
