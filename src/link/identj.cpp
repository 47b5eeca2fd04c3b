// The "J" identity of "VESPERA" over USB; filled in with the USB transport.
#include "link/decoders.h"

namespace ups {

void DecodeIdentJ() {}

}  // namespace ups
