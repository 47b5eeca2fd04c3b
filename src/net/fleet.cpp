/*
 * Owns the optional metrics server, the optional MQTT client and the Tally both of them read, and
 * keeps the whole in NetState. StartFleet replaces any running fleet, and drops the new one at
 * once when neither section turned anything on. Protect events reach the Tally and then MQTT
 * through the news connection, which the destructor cuts. FleetUpdate hands each poll cycle's end
 * to the Tally before the page and MQTT, so they see fresh counts.
 */
#include "net/fleet.h"

#include "net/metrics.h"
#include "net/mqtt.h"
#include "net/netstate.h"
#include "net/webpage.h"
#include "protect/news.h"

namespace ups::net {

Fleet::Fleet()
{
    if (std::optional<MetricsSettings> m = ReadMetricsSettings())
        metrics = std::make_unique<MetricsServer>(*m, tally);
    if (std::optional<MqttSettings> m = ReadMqttSettings())
        mqtt = std::make_unique<MqttClient>(*m, tally);
    heard =
        QObject::connect(&News(), &ProtectNews::eventHappened, [this](const EventHappened& e) { eventHappened(e); });
}

Fleet::~Fleet() { QObject::disconnect(heard); }

void Fleet::eventHappened(const EventHappened& e)
{
    tally.event(e);
    if (mqtt)
        mqtt->event(e);
}

void Fleet::update()
{
    tally.pollDone();
    if (metrics)
        metrics->page().sampleCommitted();
    if (mqtt)
        mqtt->sync();
}

void StartFleet()
{
    // The old fleet goes first, its news slot cut, before a new one connects, so events are never
    // counted twice.
    StopFleet();
    std::unique_ptr<Fleet>& fleet = NetState::get().fleet;
    fleet = std::make_unique<Fleet>();
    if (!fleet->any())
        fleet.reset();
}

void StopFleet() { NetState::get().fleet.reset(); }

void FleetUpdate()
{
    // With no fleet running (nothing enabled, or stopped), a poll cycle's end is ignored.
    if (Fleet* f = NetState::get().fleet.get())
        f->update();
}

MetricsServer* RunningMetrics()
{
    const Fleet* f = NetState::get().fleet.get();
    return f ? f->metrics.get() : nullptr;
}

MqttClient* RunningMqtt()
{
    const Fleet* f = NetState::get().fleet.get();
    return f ? f->mqtt.get() : nullptr;
}

const Tally* RunningTally()
{
    const Fleet* f = NetState::get().fleet.get();
    return f ? &f->tally : nullptr;
}

}  // namespace ups::net
