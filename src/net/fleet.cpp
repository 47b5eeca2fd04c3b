#include "net/fleet.h"

#include "net/facts.h"
#include "net/metrics.h"
#include "net/mqtt.h"
#include "net/webpage.h"
#include "protect/news.h"

#include <memory>

namespace ups::net {
namespace {

class Fleet final {
public:
    Fleet()
    {
        if (std::optional<MetricsSettings> m = ReadMetricsSettings())
            metrics = std::make_unique<MetricsServer>(*m, tally);
        if (std::optional<MqttSettings> m = ReadMqttSettings())
            mqtt = std::make_unique<MqttClient>(*m, tally);
        heard = QObject::connect(&News(), &ProtectNews::eventHappened,
                                 [this](const EventHappened& e) { eventHappened(e); });
    }
    ~Fleet() { QObject::disconnect(heard); }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;
    bool any() const { return metrics || mqtt; }

    void eventHappened(const EventHappened& e)
    {
        tally.event(e);
        if (mqtt)
            mqtt->event(e);
    }
    void update()
    {
        tally.pollDone();
        if (metrics)
            metrics->page().sampleCommitted();
        if (mqtt)
            mqtt->sync();
    }

    Tally tally;
    std::unique_ptr<MetricsServer> metrics;
    std::unique_ptr<MqttClient> mqtt;
    QMetaObject::Connection heard;
};

std::unique_ptr<Fleet> fleet;

}  // namespace

void StartFleet()
{
    StopFleet();
    fleet = std::make_unique<Fleet>();
    if (!fleet->any())
        fleet.reset();
}

void StopFleet() { fleet.reset(); }

void FleetUpdate()
{
    if (fleet)
        fleet->update();
}

MetricsServer* RunningMetrics() { return fleet ? fleet->metrics.get() : nullptr; }
MqttClient* RunningMqtt() { return fleet ? fleet->mqtt.get() : nullptr; }
const Tally* RunningTally() { return fleet ? &fleet->tally : nullptr; }

}  // namespace ups::net
