// The UPS read through a network UPS server in place of a port: the port
// setting "NUT". The link keeps only the switch; the protocol is installed
// from above and runs in the place of the model family's.
#pragma once

#include <cstdint>

namespace ups {

struct FamilyInfo;

// The stored port number of the network port (PortNumber()).
constexpr int16_t kPortNetwork = 5;

// The port says NUT, or the network is forced whatever it says.
bool OnNetwork();
// A desktop copy that follows the system's service reads it over the
// network and never opens the port the service polls.
void SetNetworkForced(bool forced);

// The family the cycle runs while OnNetwork(); nullptr: none installed, the
// model key's family is polled as before.
void SetNetworkFamily(const FamilyInfo* family);
const FamilyInfo* NetworkFamily();

}  // namespace ups
