// What others may ask of the state the link owns; the link stays its one
// writer.
#pragma once

#include "link/status.h"

namespace ups {

// Before the first cycle: the counts from zero, no link yet, and the
// utility taken as good until the UPS says otherwise.
void BeginMonitoring();

// Another source (the run-time estimate) says the battery is low; the next
// status reply from the UPS sets the flag again as it reads.
void MarkBatteryLow();

// The link's state, kept aside while a port test's replies go through the
// decoders and put back after, all within one call on the UI thread.
class ScratchLinkState {
public:
    ScratchLinkState();
    ~ScratchLinkState();
    ScratchLinkState(const ScratchLinkState&) = delete;
    ScratchLinkState& operator=(const ScratchLinkState&) = delete;

private:
    UpsStatusRec status_;
    UpsFlagsRec flags_;
    std::array<uint8_t, 48> rx_;
    int32_t miss_, polls_;
    bool armed_, collecting_, saidLow_;
    int16_t replies_;
    QString identText_;
};

}  // namespace ups
