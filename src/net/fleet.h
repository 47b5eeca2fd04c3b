// The monitor as a member of a fleet: the metrics endpoint and the MQTT
// client, each off unless its section of Power.INI turns it on. The shell
// starts them with the network server, tells them after each poll cycle and
// stops them on exit.
#pragma once

#include "net/facts.h"

#include <QMetaObject>
#include <memory>

namespace ups::net {

class MetricsServer;
class MqttClient;

// What runs of them, and the counts they share.
class Fleet final {
public:
    Fleet();
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;
    bool any() const { return metrics || mqtt; }

    void eventHappened(const EventHappened& e);
    void update();

    Tally tally;
    std::unique_ptr<MetricsServer> metrics;
    std::unique_ptr<MqttClient> mqtt;
    QMetaObject::Connection heard;
};

void StartFleet();
void StopFleet();
// After each poll cycle: counts, and changes for MQTT.
void FleetUpdate();

// Tests: what runs (nullptr when off).
MetricsServer* RunningMetrics();
MqttClient* RunningMqtt();
const Tally* RunningTally();

}  // namespace ups::net
