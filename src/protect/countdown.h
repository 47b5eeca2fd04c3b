#pragma once

namespace ups {

// One tick of the one-second timer.
void OneSecondTick();

}  // namespace ups
