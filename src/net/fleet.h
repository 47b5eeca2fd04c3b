// The monitor as a member of a fleet: the metrics endpoint and the MQTT
// client, each off unless its section of Power.INI turns it on. The shell
// starts them with the network server, tells them after each poll cycle and
// stops them on exit.
#pragma once

namespace ups::net {

class MetricsServer;
class MqttClient;
class Tally;

void StartFleet();
void StopFleet();
// After each poll cycle: counts, and changes for MQTT.
void FleetUpdate();

// Tests: what runs (nullptr when off).
MetricsServer* RunningMetrics();
MqttClient* RunningMqtt();
const Tally* RunningTally();

}  // namespace ups::net
