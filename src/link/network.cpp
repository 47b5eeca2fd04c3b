/*
 * Holds the network switch and the family installed to read a UPS through its server.
 */
#include "link/network.h"

#include "link/settings.h"

namespace ups {
namespace {
const FamilyInfo* installed = nullptr;
bool forcedOn = false;
}  // namespace

bool OnNetwork() { return forcedOn || CurrentLink().port.isNetwork(); }

void SetNetworkForced(bool forced) { forcedOn = forced; }

void SetNetworkFamily(const FamilyInfo* family) { installed = family; }

const FamilyInfo* NetworkFamily() { return installed; }

}  // namespace ups
