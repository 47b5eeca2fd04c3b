/*
 * Resets the monitored UPS's cycle counters and flags before polling, and loads test replies into
 * a scratch state's receive bytes.
 */
#include "link/linkstate.h"

namespace ups {

void BeginMonitoring()
{
    UpsState& u = Ups();
    u.cycle.IdentCollecting = false;
    u.cycle.PollCount = 0;
    u.cycle.CycleCount = 0;
    u.flags.CommOk = kFalse;
    u.flags.UtilityOk = kTrue;
    u.publish();
}

void ScratchLinkState::putFrame(const QByteArray& reply)
{
    std::array<uint8_t, kRxBytes>& rx = state_.io.RxBytes;
    // Zero-filled first, so a short reply leaves no earlier bytes behind; anything past the buffer
    // is dropped.
    rx.fill(0);
    for (qsizetype i = 0; i < reply.size() && i < static_cast<qsizetype>(rx.size()); ++i)
        rx[static_cast<std::size_t>(i)] = static_cast<uint8_t>(reply[i]);
}

}  // namespace ups
