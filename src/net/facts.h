// What the fleet endpoints (metrics, MQTT) tell: the UPS under the network
// server's variable names, so every reader agrees, and the monitor's own
// counts since it started.
#pragma once

#include "net/variables.h"
#include "protect/events.h"

#include <QDateTime>
#include <QStringList>
#include <map>
#include <optional>

namespace ups::net {

// Every word ups.status may hold, in the order the server gives them.
const QStringList& KnownStatusWords();

// The UPS between two poll cycles. While the link is lost nothing of the
// UPS is known: no words and no variables.
struct UpsFacts {
    bool linkUp = false;
    QStringList status;
    QList<Variable> vars;
    // The variable's value; empty when it is not given.
    QString value(const QString& name) const;
};
UpsFacts CurrentFacts();

// The monitor's counts: events by keyword (every catalogue keyword from 0),
// seconds on battery, the moment of the last good poll, the last event.
class Tally final {
public:
    Tally();
    void event(const EventHappened& e);
    // After each poll cycle.
    void pollDone();
    const std::map<QString, qint64>& events() const { return events_; }
    double onBatterySeconds() const;
    std::optional<QDateTime> lastPoll() const { return lastPoll_; }
    // Empty keyword until one has happened.
    const EventHappened& lastEvent() const { return last_; }

private:
    std::map<QString, qint64> events_;
    qint64 batteryMs_ = 0;
    std::optional<qint64> onBatterySince_;  // clock::monotonicMs()
    std::optional<QDateTime> lastPoll_;
    EventHappened last_;
};

}  // namespace ups::net
