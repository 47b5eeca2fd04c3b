// The network side's state for one run: the server, the fleet endpoints, the
// remote client, and the UPS as it was last given to them. A client asks
// between polls, so what it is told is the last snapshot handed over, never
// the link's state as it stands.
#pragma once

#include "link/heldsnapshot.h"
#include "link/status.h"
#include "platform/current.h"

#include <QMetaObject>
#include <memory>

namespace ups::net {

class Fleet;
class RemoteClient;
class Server;
struct IniWatch;

class NetState final : public Current<NetState> {
public:
    NetState();
    ~NetState();
    NetState(const NetState&) = delete;
    NetState& operator=(const NetState&) = delete;

    HeldSnapshot ups;  // the last one given
    std::unique_ptr<Server> server;
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<IniWatch> iniWatch;
    bool followService = false;
};

// From now on the server, the variables, the page, metrics and MQTT tell
// of each snapshot `ups` publishes; of its last one at once.
void ServeUps(UpsState& ups);
// The snapshot they tell of.
const UpsSnapshot& ServedUps();

}  // namespace ups::net
