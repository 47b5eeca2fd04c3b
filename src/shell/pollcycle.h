// The monitor's poll cycle: the link's steps on each tick of the poll timer,
// with event detection, the due task and the tray in between. A complete
// reply is read when it arrives rather than at the next tick.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace ups {

class PollDriver : public QObject {
    Q_OBJECT
public:
    explicit PollDriver(QTimer& timer);

    // One tick of the poll timer.
    void tick();
    // Bytes came in: reads and handles the reply at once when it is whole.
    void arrived();

signals:
    // After each tick, with the interval it chose (a test build's aids).
    void cycled(int interval);

private:
    void readHalf(int& interval);

    struct InCycle {
        explicit InCycle(bool& b) : b_(b) { b_ = true; }
        ~InCycle() { b_ = false; }
        bool& b_;
    };
    QTimer& timer_;
    bool inCycle_ = false;
    bool arrivalDeferred_ = false;
    bool readEarly_ = false;
    int earlyInterval_ = 0;
};

// Runs one step of a cycle. Nothing in a cycle may stop the polling, yet a
// fault must leave a trace: each kind is said once, not on every cycle it
// recurs.
void Guarded(const std::function<void()>& step);

}  // namespace ups
