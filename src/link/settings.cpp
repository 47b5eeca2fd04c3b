/*
 * Gives Port its text forms and reads or replaces the link settings held in the MonitoredLink
 * singleton.
 */
#include "link/settings.h"

#include "link/linkstate.h"

#include "platform/serialport.h"

namespace ups {
QString Port::device() const { return isSerial() ? SerialDeviceFor(com_) : QString(); }

QString Port::name() const
{
    switch (kind_) {
    case Kind::Usb: return QStringLiteral("USB");
    // Com(2) yields "COM2"; None falls through to "none".
    case Kind::Serial: return QStringLiteral("COM%1").arg(com_);
    case Kind::Network: return QStringLiteral("NUT");
    case Kind::None: break;
    }
    return QStringLiteral("none");
}

const LinkSettings& CurrentLink() { return MonitoredLink::get().settings; }

void SetLink(const LinkSettings& s) { MonitoredLink::get().settings = s; }

}  // namespace ups
