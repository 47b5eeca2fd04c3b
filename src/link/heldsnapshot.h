// The last snapshot a reader was handed. It follows one UPS's publishing, as
// the shell wires it, and keeps what it was given for whatever asks between
// polls (a network client, a repaint, the one-second tick).
#pragma once

#include "link/status.h"

#include <QObject>

namespace ups {

class HeldSnapshot {
public:
    HeldSnapshot() = default;
    ~HeldSnapshot() { QObject::disconnect(feed_); }
    HeldSnapshot(const HeldSnapshot&) = delete;
    HeldSnapshot& operator=(const HeldSnapshot&) = delete;

    // Takes the last snapshot of `ups` at once, and each one it publishes
    // after, in place of any UPS followed before.
    void follow(UpsState& ups)
    {
        QObject::disconnect(feed_);
        last_ = ups.lastPublished();
        feed_ = QObject::connect(&ups, &UpsState::published, [this](const UpsSnapshot& s) { last_ = s; });
    }
    const UpsSnapshot& get() const { return last_; }

private:
    UpsSnapshot last_;  // an empty one before the first
    QMetaObject::Connection feed_;
};

}  // namespace ups
