// The address of a network UPS server as Power.INI writes it.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ups {

struct HostPort {
    QString host;  // a name, or an address without brackets
    quint16 port = 3493;
    bool operator==(const HostPort&) const = default;
};

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt when it is none of them.
std::optional<HostPort> ParseServer(const QString& text);

// A loopback address, or "localhost": the only servers spoken to in the
// clear unless the settings ask for it.
bool LoopbackHost(const QString& host);

// [Network] Name, the UPS's name wherever a peer sees it (the network
// server, the metrics and MQTT label, the event program's UPSNAME): "ups"
// when unset or not a name a client can send (letters, digits, ".", "_",
// "-"), which is said once until it is one.
QString NetworkUpsName();

// The password of the login to the server is kept by a layer above this
// one (the desktop's secret store): it says that it keeps one, and hears
// each password entered from RemoteLogin().passwordEntered.
void SetRemotePasswordKept(bool kept);
bool RemotePasswordKept();

class RemoteLoginNews final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void passwordEntered(const QString& password);
};
RemoteLoginNews& RemoteLogin();

}  // namespace ups
