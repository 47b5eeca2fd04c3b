// The settings in force, as an object the program makes for its run.
#pragma once

#include "config/settingstable.h"
#include "platform/current.h"

namespace ups {

// What CurrentSettings() reads: the defaults until the loader applies the
// file's (LoadConfig at start, SettingsLoader when the file changes). The
// link's part is handed to the link as they are applied.
struct SettingsState : Current<SettingsState> {
    Settings current;
};

}  // namespace ups
