/*
 * Holds the settings in force and passes each applied set's port and model key to the link.
 */
#include "config/settingstable.h"

#include "config/settingsstate.h"

namespace ups {

const Settings& CurrentSettings() { return SettingsState::get().current; }

void ApplySettings(const Settings& s)
{
    SettingsState::get().current = s;
    SetLink({s.port, s.ModelKey});
}

}  // namespace ups
