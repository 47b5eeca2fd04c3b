#include "usb/hidusb.h"

namespace ups {

void UnloadHidUsb() {}

}  // namespace ups
