// Whether the system's monitor service runs. A desktop session's own copy
// must not poll the same UPS beside it.
#pragma once

namespace ups {

// `systemctl is-active upsmonitor.service`; false where there is no
// systemd or the answer does not come within a few seconds.
bool MonitorServiceActive();

}  // namespace ups
