#include "protect/monitorhost.h"

namespace ups {

namespace {
MonitorHost none;
MonitorHost* current = &none;
}  // namespace

MonitorHost& Monitor() { return *current; }
void SetMonitorHost(MonitorHost* host) { current = host ? host : &none; }

}  // namespace ups
