// The link's part of a poll cycle, in steps the shell runs on each tick of
// its poll timer, with the subsystems above in between:
//
//   ReviveSerial → ReadReply → (CountEventRound: the event round) → NoLinkByThirdCycle →
//   (due task, tray) → SendNext
//
// PollCycle runs the link's steps alone. A text reply that is complete before
// the tick (ReplyComplete) may be read at once with ReadReply; the tick then
// skips the reading half, so the UPS sees the same traffic either way.
#pragma once

namespace ups {

// Reads and decodes the reply to the last send, or counts a miss when none
// came; returns the timer interval chosen for the next cycle (`interval`
// when nothing changes it).
int ReadReply(int interval);

// The whole reply to the last query has come, on the serial port or over
// USB, ready to be read before the next tick (families with a protocol of
// their own are read at the tick).
bool ReplyComplete();

// Counts the cycle and publishes the poll's snapshot (once per cycle, after
// the reply is read); true when the event round is due on it.
bool CountEventRound();

// True once, on the third cycle without a good reply since start-up: the
// link is marked down then, and the shell logs the failure.
bool NoLinkByThirdCycle();

// Queues the identity query when it is wanted, then sends the next query, or
// the queued command in its place. May lengthen `interval`.
void SendNext(int& interval);

// The link's steps of one cycle alone, paced by PollInterval.
void PollCycle();

// The interval the last cycle chose (also the poll timer's, in the monitor).
int PollInterval();
void SetPollInterval(int ms);

}  // namespace ups
