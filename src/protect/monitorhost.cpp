/*
 * Hands out the host installed in the shared protection state, or a static do-nothing host when
 * none is set.
 */
#include "protect/monitorhost.h"

#include "protect/state.h"

namespace ups {

MonitorHost& Monitor()
{
    static MonitorHost none;  // does nothing, keeps nothing
    MonitorHost* host = ProtectState::get().host;
    return host ? *host : none;
}
void SetMonitorHost(MonitorHost* host) { ProtectState::get().host = host; }

}  // namespace ups
