#pragma once

namespace ups {

// One tick of the poll timer.
void PollCycle();

}  // namespace ups
