// The network UPS server: other machines fed by the same UPS read it and
// follow this monitor's shutdown. Off unless [Network] Enabled=1 in
// Power.INI. Runs on the UI thread; it reads the status record between poll
// cycles.
#pragma once

#include "net/crowding.h"
#include "net/session.h"
#include "protect/shutdown.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace ups::net {

constexpr quint16 kDefaultPort = 3493;
constexpr int kMaxClients = 64;
// So that one machine cannot take every place, yet a busy one running many
// upsc at once is served: connections that have not logged in, per address.
constexpr int kMaxClientsPerAddress = 32;
constexpr int kDefaultHostSyncSeconds = 15;
// A logged-in client that sends nothing for this long is let go (clients
// poll every few seconds); one that has not logged in, sooner.
constexpr int kIdleMs = 300000;
constexpr int kIdleBeforeLoginMs = 60000;
// Replies a client leaves unread beyond this end its connection.
constexpr qint64 kMaxUnsent = 64 * 1024;

struct Endpoint {
    QHostAddress address;
    quint16 port = kDefaultPort;
};

struct Settings {
    QList<Endpoint> listen;
    QString name = QStringLiteral("ups");
    QString description;
    int hostSyncMs = kDefaultHostSyncSeconds * 1000;
    int idleMs = kIdleMs;
    int idleBeforeLoginMs = kIdleBeforeLoginMs;
    // PEM files for STARTTLS; no certificate, no TLS. The key defaults to the
    // certificate's file.
    QString certificate;
    QString key;
};

// "addr:port, [v6addr]:port, addr" as endpoints; the entries that cannot be
// used are put in `bad`.
// An entry without a port gets `defaultPort`.
QList<Endpoint> ParseListen(const QString& text, QStringList* bad, quint16 defaultPort = kDefaultPort);

// The UPS's name ([Network] Name when it is a valid one, else "ups"), also
// for the readers that are not network clients.
QString ConfiguredUpsName();

// The [Network] section; nullopt when the server is off. What cannot be
// used is said on standard error, with what is used instead.
std::optional<Settings> ReadSettings();

class Server final : public QObject, public Context {
public:
    explicit Server(Settings s);
    ~Server() override;

    // The ports actually listened on (a port 0 in the settings gets one).
    QList<quint16> ports() const;
    int clientCount() const { return static_cast<int>(conns_.size()); }
    // The addresses of the logged-in clients whose connection is encrypted.
    QStringList encryptedLogins() const;

    // Context
    QString upsName() const override { return settings_.name; }
    QString description() const override;
    int numLogins() const override;
    QStringList loggedInAddresses() const override;
    bool forcedShutdown() const override { return fsd_; }
    void setForcedShutdown(const QString& user, const QString& peer) override;
    std::optional<Rights> authenticate(const QString& user, const QString& password) override;
    void refused(const QString& peer, const QString& user) override;
    void accepted() override;
    bool tlsReady() const override { return tls_.has_value(); }
    std::optional<quint64> instantCommand(const QString& name, const QString& user, const QString& peer) override;
    Progress commandProgress(quint64 ticket) const override;

    // Lets go the clients silent for longer than they may be (a timer does
    // this every few seconds while there are clients).
    void dropIdle();
    // The sweep runs only while there are connections.
    bool sweeping() const { return sweep_.isActive(); }

    // The logged-in clients are the followers the shutdown sequence waits
    // for: their count goes down to it as it changes, and the sequence's
    // news comes back.
    void serveFollowers();
    void shutdownStarting() { fsd_ = true; }
    // A primary's FSD stays: only the sequence's own is withdrawn.
    void shutdownWithdrawn() { fsd_ = remoteFsdLogged_; }

private:
    struct Conn {
        explicit Conn(const QString& peer) : session(peer) { }
        Session session;
        QByteArray buf;
        qint64 lastHeard = 0;  // clock::monotonicMs()
        quint64 arrival = 0;   // connections in the order they came
    };
    void accept(QTcpServer* listener);
    void readFrom(QTcpSocket* sock);
    void drop(QTcpSocket* sock);
    void closeAfterReply(QTcpSocket* sock);
    void startTls(QTcpSocket* sock, Conn& c);
    void loadTls();
    void countFollowers() const;

    Settings settings_;
    QList<QTcpServer*> listeners_;
    std::map<QTcpSocket*, std::unique_ptr<Conn>> conns_;
    QTimer sweep_;
    std::optional<QSslConfiguration> tls_;
    bool fsd_ = false;
    bool servesFollowers_ = false;
    bool remoteFsdLogged_ = false;
    quint64 arrivals_ = 0;
    // The clients' commands by ticket, as the command queue reports them;
    // the oldest are forgotten first.
    quint64 tickets_ = 0;
    std::map<quint64, std::pair<QString, Progress>> commands_;
    Crowding crowding_;
};

// Starts the server when [Network] turns it on; it then follows the
// shutdown sequence. Stopping closes every connection.
void StartServer();
void StopServer();
Server* RunningServer();
// Whether the running server has set FSD (false without a server).
bool ForcedShutdownSet();

}  // namespace ups::net
