#include "net/netstate.h"

#include "net/client.h"
#include "net/fleet.h"
#include "net/iniwatch.h"
#include "net/server.h"

namespace ups::net {

NetState::NetState() = default;

NetState::~NetState() { QObject::disconnect(feed); }

void ServeUps(UpsState& ups)
{
    NetState& net = NetState::get();
    QObject::disconnect(net.feed);
    net.ups = ups.lastPublished();
    net.feed = QObject::connect(&ups, &UpsState::published, [&net](const UpsSnapshot& s) { net.ups = s; });
}

const UpsSnapshot& ServedUps() { return NetState::get().ups; }

}  // namespace ups::net
