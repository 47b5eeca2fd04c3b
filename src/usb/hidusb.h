#pragma once

namespace ups {

// Releases the USB exchange object; the next exchange creates it again.
void UnloadHidUsb();

}  // namespace ups
