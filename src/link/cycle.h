#pragma once

namespace ups {

// One tick of the poll timer: read and decode the reply to the last send,
// run the event round, then send the next query or the queued command.
void PollCycle();

// The interval the last cycle chose (also the poll timer's, when the host
// window exists).
int PollInterval();

}  // namespace ups
