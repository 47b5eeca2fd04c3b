// The MQTT client: the UPS's state on retained topics, its events on a topic
// of their own, and Home Assistant's discovery messages, so the UPS appears
// there without configuration. Off unless [MQTT] Enabled=1. The client runs
// on the UI thread: its socket is watched by the event loop and nothing
// waits for the broker.
#pragma once

#include "net/facts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ups::net {

constexpr quint16 kMqttPort = 1883;
constexpr quint16 kMqttTlsPort = 8883;
// A retained topic changes on the broker at most this often.
constexpr int kMqttMinGapMs = 1000;
constexpr int kMqttKeepAliveS = 60;
// Waits between connection attempts: doubled after each failure up to the
// last, back to the first once connected.
constexpr int kMqttFirstRetryMs = 1000;
constexpr int kMqttLastRetryMs = 60000;
// A broker that has not answered the connection by then is tried again.
constexpr int kMqttConnectWaitMs = 15000;

struct MqttSettings {
    QString server;
    quint16 port = kMqttTlsPort;
    bool tls = true;
    // Plain MQTT beyond this machine, said explicitly.
    bool allowPlain = false;
    QString caFile;  // empty: the system's authorities
    QString user;
    QString topic;                                        // no trailing "/"
    QString discovery = QStringLiteral("homeassistant");  // empty: none
    QString ups = QStringLiteral("ups");
};

// The [MQTT] section; nullopt when the client is off or cannot be used
// (said on standard error).
std::optional<MqttSettings> ReadMqttSettings();

// Where the password is kept (never in Power.INI).
QString MqttSecretFilePath();

struct MqttMessage {
    QString topic;
    QByteArray payload;
};

// Every retained message for the UPS as it is now: the discovery configs
// (when discovery is on) and the state topics. While the link is lost only
// the availability, "offline", and the last event.
QList<MqttMessage> RetainedMessages(const MqttSettings& s, const UpsFacts& facts, const Tally& tally);
// An event as the non-retained event topic carries it (JSON).
MqttMessage EventMessage(const MqttSettings& s, const EventHappened& e);
QString AvailabilityTopic(const MqttSettings& s);

class MqttClient final : public QObject {
public:
    MqttClient(MqttSettings s, const Tally& tally);
    ~MqttClient() override;
    // Offers the current state: what changed is published, at most once a
    // second per topic.
    void sync();
    void event(const EventHappened& e);
    bool connected() const;
    int attempts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ups::net
