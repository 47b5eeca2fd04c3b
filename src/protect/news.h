// What protection tells those above it. Protection never calls up: the
// shell (and the network layer for its own needs) connects to these once.
#pragma once

#include "protect/events.h"

#include <QObject>

namespace ups {

class ProtectNews final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Someone takes the mail requests (the monitor runs).
    bool mailHeard() const;

signals:
    // Message `number` (1..7 of the Broadcast settings) should go out.
    void wantsMail(int number);
    // An event was logged (or told without a log entry), on the UI thread;
    // a receiver must return at once.
    void eventHappened(const ups::EventHappened& e);
    // The shutdown sequence began or ended.
    void shutdownRunning(bool running);
    // Followers over the network are told the sequence has begun, and that
    // the UPS will not cut the power after all.
    void shutdownStarting();
    void shutdownWithdrawn();
};

// The one emitter of protection's news; it lives as long as the process.
ProtectNews& News();

}  // namespace ups
