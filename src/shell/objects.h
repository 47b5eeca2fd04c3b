// Every folder's state for one run of the monitor: made before anything
// runs, gone after everything stopped. Members go in layer order, so a lower
// folder's state is made first and dropped last.
#pragma once

#include "protect/state.h"
#include "net/netstate.h"
#include "panel/panelmodel.h"

namespace ups {

struct MonitorObjects {
    ProtectState protect;
    net::NetState net;
    PanelState panel;
};

}  // namespace ups
