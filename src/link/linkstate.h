// What others may ask of the state the link owns; the link stays its one
// writer.
#pragma once

#include "link/status.h"

#include <QByteArray>

namespace ups {

// Before the first cycle: the counts from zero, no link yet, and the
// utility taken as good until the UPS says otherwise.
void BeginMonitoring();

// A state of its own for a port test's replies to go through the decoders,
// polled in place of the monitored UPS's while this lives, all within one
// call on the UI thread.
class ScratchLinkState {
public:
    ScratchLinkState() : use_(state_) { }
    const UpsStatusRec& status() const { return state_.status; }
    UpsStatusRec& status() { return state_.status; }
    // A reply as the decoders find a binary frame: in the receive bytes.
    void putFrame(const QByteArray& reply);

private:
    UpsState state_;
    UseUps use_;
};

}  // namespace ups
