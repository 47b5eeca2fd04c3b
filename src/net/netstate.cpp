/*
 * Builds and destroys NetState here, where its owned Server, Fleet, RemoteClient and IniWatch
 * types are complete, and routes ServeUps and ServedUps through its held snapshot.
 */
#include "net/netstate.h"

#include "net/client.h"
#include "net/fleet.h"
#include "net/iniwatch.h"
#include "net/server.h"

namespace ups::net {

NetState::NetState() = default;

NetState::~NetState() = default;

void ServeUps(UpsState& ups) { NetState::get().ups.follow(ups); }

const UpsSnapshot& ServedUps() { return NetState::get().ups.get(); }

}  // namespace ups::net
