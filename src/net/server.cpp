/*
 * Runs the network UPS server. ReadSettings turns the [Network] section into Settings, and
 * StartServer builds a Server from them, stores it in NetState and calls serveFollowers. The
 * Server listens on each endpoint that binds and gives every accepted socket a Conn, which holds a
 * Session, a line buffer and the time the client was last heard. readFrom cuts the received bytes
 * into lines, hands each line to Session::handle with the Server as its Context, and writes the
 * reply back. Changes in logins reach the shutdown sequence through countFollowers, a sweep timer
 * drops silent connections while any exist, and client instant commands join the monitor's command
 * queue under a ticket.
 */
#include "net/server.h"

#include "net/servertls.h"

#include "config/loadconfig.h"
#include "config/serveraddress.h"
#include "lang/strings.h"
#include "link/commands.h"
#include "link/settings.h"
#include "link/status.h"
#include "net/netstate.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "protect/news.h"
#include "records/records.h"

#include <QDir>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace ups::net {
namespace {

// Longest wait for the followers that a setting may ask for.
constexpr int kMaxHostSyncSeconds = 600;

std::optional<Endpoint> parseEndpoint(const QString& entry, quint16 defaultPort)
{
    QString host = entry;
    QString port;
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // The text between the brackets; anything after ']' must be empty or start with ':'.
        host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            port = rest.mid(1);
        }
    } else if (entry.count(QLatin1Char(':')) == 1) {
        host = entry.section(QLatin1Char(':'), 0, 0);
        port = entry.section(QLatin1Char(':'), 1);
    }
    Endpoint e;
    e.port = defaultPort;
    // "*" and "localhost" are words, not addresses; any other host must parse as a literal IP
    // address, since no name is looked up.
    if (host == QLatin1String("*"))
        e.address = QHostAddress(QHostAddress::Any);
    else if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        e.address = QHostAddress(QHostAddress::LocalHost);
    else if (!e.address.setAddress(host))
        return std::nullopt;
    // A port that is given must be a whole number no greater than 65535. 0 passes and leaves the
    // choice to the system, and ports() later reports the port it chose.
    if (!port.isNull()) {
        bool ok = false;
        const uint p = port.toUInt(&ok);
        if (!ok || p > 65535)
            return std::nullopt;
        e.port = static_cast<quint16>(p);
    }
    return e;
}

// A client's text as the journal and the event log show it: its printable
// start only.
QString shown(const QString& clientText)
{
    // Keeps at most the first 32 characters and replaces each unprintable one with '?', so a
    // control character or line break in a user name cannot split a journal line.
    QString out;
    for (const QChar c : clientText.left(32))
        out += c.isPrint() ? c : QChar(u'?');
    return out;
}

// Hands out sockets that can turn to TLS when a client asks for it.
class TlsCapableListener final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    // Wraps each accepted descriptor in a QSslSocket, which stays plain until
    // startServerEncryption is called; a descriptor that cannot be adopted is deleted. The socket
    // is the listener's child, which is why deleting a listener also removes its sockets.
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QSslSocket(this);
        if (s->setSocketDescriptor(fd))
            addPendingConnection(s);
        else
            delete s;
    }
};

// An event of the network server, also said on standard error; %1 in its
// caption says who or what.
void sayEvent(const char* caption, const QString& what)
{
    // The caption is built twice: in English for standard error, and in the language the event log
    // is shown in.
    const auto text = [&](bool chinese) {
        return CaptionFor(CaptionWindow::Panel, QLatin1String(caption), chinese).arg(what);
    };
    trouble::Say(QStringLiteral("network server: ") + text(false));
    LogEvent(text(InChinese()));
}

// Where a client's command joins the monitor's own: the slot the
// Diagnostics menu and the scheduled tasks fill, which refuses (and says so)
// while a turn-off waits there.
bool queueForUps(const QString& text, bool turnOff)
{
    return QueueCommand(text, turnOff ? CommandKind::TurnOff : CommandKind::Ordinary);
}

}  // namespace

// Entries are split at commas and trimmed. Empty ones, as from "a,,b" or a trailing comma, are
// skipped without a word, and entries that do not parse go to bad when it is given. The order is
// kept and duplicates are not removed.
QList<Endpoint> ParseListen(const QString& text, QStringList* bad, quint16 defaultPort)
{
    QList<Endpoint> out;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        if (const std::optional<Endpoint> e = parseEndpoint(entry, defaultPort))
            out.append(*e);
        else if (bad)
            bad->append(entry);
    }
    return out;
}

QString ConfiguredUpsName() { return NetworkUpsName(); }

// Returns nullopt unless the Enabled switch is on. Every other unusable value falls back with a
// message, so an enabled server gets at least the loopback endpoint.
std::optional<Settings> ReadSettings()
{
    const QString path = PowerIniPath();
    const QString section = QStringLiteral("Network");
    const ini::Section sec = ini::ReadSection(path, section);
    if (!IniSwitchOn(sec.value(QStringLiteral("Enabled"), QStringLiteral("0"))))
        return std::nullopt;

    Settings s;
    const QString fallback = QStringLiteral("127.0.0.1:3493");
    const QString listen =
        ini::ReadWhole(path, section, QStringLiteral("Listen"), fallback).value_or(fallback).trimmed();
    QStringList bad;
    // A Listen that is blank after trimming uses the fallback.
    s.listen = ParseListen(listen.isEmpty() ? fallback : listen, &bad);
    for (const QString& b : bad)
        trouble::Say(QStringLiteral("[Network] Listen: \"%1\" is not an address:port; left out").arg(b));
    // If every entry was refused, the server still starts on the loopback fallback rather than not
    // at all.
    if (s.listen.isEmpty()) {
        trouble::Say(QStringLiteral("[Network] Listen: no address to listen on; using %1").arg(fallback));
        s.listen = ParseListen(fallback, nullptr);
    }

    s.name = NetworkUpsName();
    s.description = sec.value(QStringLiteral("Description"), QString()).trimmed();
    // Relative Certificate and Key paths are taken from the program folder; an empty path stays
    // empty, which for the certificate means no TLS.
    const auto pathOf = [&](const char* key, const QString& fallback) {
        const QString p = ini::ReadWhole(path, section, QLatin1String(key), fallback).value_or(fallback).trimmed();
        return p.isEmpty() || QDir::isAbsolutePath(p) ? p : QDir(ProgramFolder()).filePath(p);
    };
    s.certificate = pathOf("Certificate", {});
    s.key = pathOf("Key", {});
    // With no Key, the key is read from the certificate's file, so one PEM file may hold both.
    if (s.key.isEmpty())
        s.key = s.certificate;

    const QString sync = sec.value(QStringLiteral("HostSync"), QString::number(kDefaultHostSyncSeconds)).trimmed();
    bool ok = false;
    const int seconds = sync.toInt(&ok);
    // The range is 0 to 600 seconds. Anything outside it, or anything that is not a number, keeps
    // the default hostSyncMs from Settings: "900" or "15s" both leave 15000 ms.
    if (ok && seconds >= 0 && seconds <= kMaxHostSyncSeconds) {
        s.hostSyncMs = seconds * 1000;
    } else {
        trouble::Say(QStringLiteral("[Network] HostSync: \"%1\" is not a number of seconds from 0 to %2; using %3")
                         .arg(sync)
                         .arg(kMaxHostSyncSeconds)
                         .arg(kDefaultHostSyncSeconds));
    }
    return s;
}

Server::Server(Settings s) : settings_(std::move(s))
{
    // The oldest client command of that text still pending is the one that
    // went out, or failed.
    connect(&Commands(), &CommandQueue::finished, this, [this](bool sent, const QString& text, const QString&) {
        // std::map keeps tickets in ascending order, so the first pending match is the oldest
        // ticket, and two pending commands with the same text are settled oldest first.
        for (auto& [ticket, c] : commands_)
            if (c.second == Progress::Pending && c.first == text) {
                c.second = sent ? Progress::Sent : Progress::Failed;
                break;
            }
    });
    QStringList failed, why;
    for (const Endpoint& e : settings_.listen) {
        QTcpServer* l = new TlsCapableListener(this);
        // This caps only the queue of connections not yet taken; the real limits on clients are
        // checked in accept.
        l->setMaxPendingConnections(kMaxClients);
        // A listener that cannot bind is deleted and skipped, so the server runs on the endpoints
        // that did bind. failed collects the bare addresses, and why adds each error text.
        if (!l->listen(e.address, e.port)) {
            // IPv6 addresses are bracketed so that the port is not read as part of the address, as
            // in the Listen syntax.
            const QString address = e.address.protocol() == QAbstractSocket::IPv6Protocol
                                        ? QStringLiteral("[%1]:%2").arg(e.address.toString()).arg(e.port)
                                        : QStringLiteral("%1:%2").arg(e.address.toString()).arg(e.port);
            failed.append(address);
            why.append(address + QStringLiteral(" (") + l->errorString() + u')');
            delete l;
            continue;
        }
        // The lambda captures the listener, so accept drains the queue of the listener that
        // signalled.
        connect(l, &QTcpServer::newConnection, this, [this, l] { accept(l); });
        listeners_.append(l);
    }
    // Followers that cannot reach the monitor shut down on their own: the
    // desktop user hears of it too, for as long as this server runs.
    trouble::Clear(QLatin1String(trouble::kListenKind), {});
    // The trouble item was cleared first, so a restart that binds every endpoint removes any
    // earlier complaint.
    if (!failed.isEmpty())
        trouble::Raise(QLatin1String(trouble::kListenKind),
                       QStringLiteral("network server: cannot listen on ") + why.join(QStringLiteral(", ")),
                       failed.join(QStringLiteral(", ")));
    loadTls();
    // The sweep runs four times per shortest idle limit, kept between 50 ms and 10 s. With the
    // defaults, min(300000, 60000) / 4 = 15000, which is clamped to 10000 ms.
    sweep_.setInterval(std::clamp(std::min(settings_.idleMs, settings_.idleBeforeLoginMs) / 4, 50, 10000));
    // Only while there are clients: an idle server sleeps.
    connect(&sweep_, &QTimer::timeout, this, [this] { dropIdle(); });
}

Server::~Server()
{
    // Hands the shutdown sequence an empty follower setting, but only if serveFollowers had given
    // it one. Each socket is then cut from this object before the map is cleared, so no late
    // signal reaches drop.
    if (servesFollowers_)
        SetShutdownFollowers({});
    trouble::Clear(QLatin1String(trouble::kListenKind), {});
    sweep_.stop();
    for (auto& [sock, conn] : conns_)
        sock->disconnect(this);
    conns_.clear();
    // The listeners delete their sockets with them.
    qDeleteAll(listeners_);
}

void Server::serveFollowers()
{
    // StartServer calls this once, after construction. From then on, FSD follows the shutdown
    // sequence's news, and every change in logins reaches SetShutdownFollowers.
    servesFollowers_ = true;
    connect(&News(), &ProtectNews::shutdownStarting, this, &Server::shutdownStarting);
    connect(&News(), &ProtectNews::shutdownWithdrawn, this, &Server::shutdownWithdrawn);
    countFollowers();
}

void Server::countFollowers() const
{
    // Passes the number of logged-in clients together with the HostSync wait. Before
    // serveFollowers it does nothing, so constructing a Server alone leaves the shutdown sequence
    // untouched.
    if (servesFollowers_)
        SetShutdownFollowers({numLogins(), settings_.hostSyncMs});
}

QList<quint16> Server::ports() const
{
    QList<quint16> p;
    // serverPort gives the port actually bound, so an endpoint with port 0 reports the one the
    // system chose; only listeners that bound are in the list.
    for (const QTcpServer* l : listeners_)
        p.append(l->serverPort());
    return p;
}

QString Server::description() const
{
    return settings_.description.isEmpty() ? QStringLiteral("Unavailable") : settings_.description;
}

int Server::numLogins() const
{
    int n = 0;
    // Only sessions that completed LOGIN count; connections that are open but not logged in are
    // not followers.
    for (const auto& [sock, conn] : conns_)
        n += conn->session.loggedIn() ? 1 : 0;
    return n;
}

// The latest connection first, as peers list them.
QStringList Server::loggedInAddresses() const
{
    std::vector<const Conn*> in;
    for (const auto& [sock, conn] : conns_)
        if (conn->session.loggedIn())
            in.push_back(conn.get());
    // arrival grows with each accepted connection, so sorting it in descending order puts the
    // newest first.
    std::sort(in.begin(), in.end(), [](const Conn* a, const Conn* b) { return a->arrival > b->arrival; });
    QStringList a;
    for (const Conn* c : in)
        a.append(c->session.peer());
    return a;
}

QStringList Server::encryptedLogins() const
{
    QStringList a;
    for (const auto& [sock, conn] : conns_) {
        // Only sockets past the TLS handshake count; a session that asked for STARTTLS but has not
        // finished it is left out.
        const auto* ssl = qobject_cast<const QSslSocket*>(sock);
        if (conn->session.loggedIn() && ssl && ssl->isEncrypted())
            a.append(conn->session.peer());
    }
    return a;
}

std::optional<Rights> Server::authenticate(const QString& user, const QString& password)
{
    return Authenticate(user, password);
}

// Said once until a login succeeds again, so a client that keeps trying
// does not flood the journal. The name is the client's text: only its
// printable start is shown.
void Server::refused(const QString& peer, const QString& user)
{
    // The kind "network-login" is the one accepted clears, and clearing it is what lets the next
    // refusal be said again.
    trouble::Raise(QStringLiteral("network-login"),
                   QStringLiteral("network client %1: user \"%2\" refused (unknown, wrong password or not allowed)")
                       .arg(peer, shown(user)));
}

// Every follower shuts down on it: the first one is an event, like a power
// event, and a line in the journal. Repeats change nothing and say nothing.
void Server::setForcedShutdown(const QString& user, const QString& peer)
{
    // fsd_ is set on every call but logged only the first time; remoteFsdLogged_ also marks this
    // FSD as a client's, which shutdownWithdrawn keeps.
    fsd_ = true;
    if (remoteFsdLogged_)
        return;
    remoteFsdLogged_ = true;
    sayEvent("FsdSet", shown(user) + u'@' + peer);
}

std::optional<quint64> Server::instantCommand(const QString& name, const QString& user, const QString& peer)
{
    // Turns a client's command name into the text for the model in use, queues it beside the
    // monitor's own commands, and returns a ticket. It returns nullopt when the model has no such
    // command, the command could not be built, or the queue refused it.
    const QString key = CurrentLink().ModelKey;
    const std::optional<NetCommand> c = FindNetCommand(name, key);
    if (!c)
        return std::nullopt;
    const bool turnOff = c->action == UpsAction::TurnOff;
    // Only a turn-off is given the configured turn-off delay; every other command gets an empty
    // one.
    const BuiltCommand b = BuildNetCommand(*c, key, ServedUps().flags.SelfTest != kFalse,
                                           turnOff ? CurrentSettings().turnOffDelay : QString());
    const QString who = shown(user) + u'@' + peer;
    // An empty text means the command was not built. The reason comes from b.why; when that is
    // empty, the self-test message is used.
    if (b.text.isEmpty()) {
        trouble::Say(QStringLiteral("network client %1: %2 not sent: %3")
                         .arg(who, c->name, b.why.isEmpty() ? QStringLiteral("not while a self-test runs") : b.why));
        return std::nullopt;
    }
    // An Adjusted command is still sent, but trouble is raised under the argument's name in lower
    // case so that the change is seen.
    if (b.outcome == CommandOutcome::Adjusted)
        trouble::Raise(b.argName.toLower(), b.why);
    if (!queueForUps(b.text, turnOff))
        return std::nullopt;
    // Other machines lose their power by it: found in the event log, like FSD.
    if (turnOff)
        sayEvent("TurnOffBy", who);
    else
        trouble::Say(QStringLiteral("network client %1: %2 (%3) queued").arg(who, c->name, b.text));
    // At most 64 tickets are kept, and the oldest (smallest) is erased first; commandProgress then
    // reports a forgotten ticket as Sent.
    constexpr std::size_t kKeptCommands = 64;
    if (commands_.size() >= kKeptCommands)
        commands_.erase(commands_.begin());
    // Tickets start at 1 and only grow, so no ticket is reused within one Server.
    commands_[++tickets_] = {b.text, Progress::Pending};
    return tickets_;
}

Server::Progress Server::commandProgress(quint64 ticket) const
{
    const auto it = commands_.find(ticket);
    // A ticket not in the map, whether forgotten or never issued, reads as Sent.
    return it == commands_.end() ? Progress::Sent : it->second.second;
}

void Server::loadTls()
{
    // No certificate means TLS is off, with no message. A certificate that fails to load leaves
    // tls_ empty and is logged as an event, so STARTTLS is refused but the server keeps running.
    if (settings_.certificate.isEmpty())
        return;
    QString why;
    tls_ = LoadServerTls(settings_.certificate, settings_.key, &why);
    if (!tls_)
        sayEvent("TlsRefused", why);
}

// Whatever the client sent after STARTTLS and before the handshake came in
// the clear and is not taken as a request.
void Server::startTls(QTcpSocket* sock, Conn& c)
{
    // Every socket comes from TlsCapableListener, so the cast finds a QSslSocket. readFrom has
    // already flushed the "OK STARTTLS" reply in the clear.
    auto* ssl = qobject_cast<QSslSocket*>(sock);
    c.buf.clear();
    // Bytes already received are read and thrown away, so they go neither into the handshake nor
    // into later lines.
    sock->readAll();
    ssl->setSslConfiguration(*tls_);
    ssl->startServerEncryption();
}

void Server::accepted()
{
    trouble::Clear(QStringLiteral("network-login"), QStringLiteral("network clients log in again"));
}

void Server::accept(QTcpServer* listener)
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* sock = listener->nextPendingConnection()) {
        QHostAddress address = sock->peerAddress();
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        const QString peer = address.toString();
        // Followers that logged in have shown who they are: only the others
        // from one address are bounded.
        const auto fromPeer = std::count_if(conns_.begin(), conns_.end(), [&](const auto& c) {
            return c.second->session.peer() == peer && !c.second->session.loggedIn();
        });
        // A connection is refused when 64 are already open in all, or when its peer already has 32
        // that are not logged in. Only the per-address case is reported, and crowding_ decides
        // whether this particular refusal is said.
        if (conns_.size() >= static_cast<std::size_t>(kMaxClients) || fromPeer >= kMaxClientsPerAddress) {
            if (fromPeer >= kMaxClientsPerAddress && crowding_.refused(peer))
                trouble::Say(QStringLiteral("network client %1: %2 connections at once without a login; more are "
                                            "refused")
                                 .arg(peer)
                                 .arg(kMaxClientsPerAddress));
            sock->abort();
            sock->deleteLater();
            continue;
        }
        // The read buffer holds four lines' worth, so a client that floods cannot make Qt buffer
        // without limit.
        sock->setReadBufferSize(4 * kMaxLine);
        auto conn = std::make_unique<Conn>(peer);
        // lastHeard starts at arrival, so a new connection that stays silent is dropped after the
        // before-login limit.
        conn->lastHeard = clock::monotonicMs();
        conn->arrival = ++arrivals_;
        conns_.emplace(sock, std::move(conn));
        // The sweep starts with the first connection, and dropIdle stops it when the map empties.
        if (!sweep_.isActive())
            sweep_.start();
        connect(sock, &QTcpSocket::readyRead, this, [this, sock] { readFrom(sock); });
        connect(sock, &QTcpSocket::disconnected, this, [this, sock] { drop(sock); });
        connect(sock, &QTcpSocket::errorOccurred, this, [this, sock] { drop(sock); });
        // Data that arrived before readyRead was connected raises no signal of its own, so it is
        // read here.
        if (sock->bytesAvailable() > 0)
            readFrom(sock);
    }
}

// Reads at most kMaxLine + 1 bytes into the buffer at a time and handles every complete line
// before reading more, so one call may answer several pipelined requests. It returns when the
// socket has nothing more to give, the connection ends, or TLS starts.
void Server::readFrom(QTcpSocket* sock)
{
    const auto it = conns_.find(sock);
    // The socket may already have been dropped by the time a queued signal arrives.
    if (it == conns_.end())
        return;
    Conn& c = *it->second;
    for (;;) {
        const qsizetype nl = c.buf.indexOf('\n');
        if (nl < 0) {
            // At most kMaxLine + 1 bytes are ever buffered without a newline, so a buffer larger
            // than kMaxLine can only hold a line that is too long.
            if (c.buf.size() > kMaxLine) {
                drop(sock);  // a line too long: not a client of ours
                return;
            }
            const QByteArray more = sock->read(kMaxLine + 1 - c.buf.size());
            if (more.isEmpty()) {
                sock->flush();  // the replies leave now, not on a later pass of the loop
                return;
            }
            c.buf += more;
            continue;
        }
        // A newline found past kMaxLine means the line before it is too long.
        if (nl > kMaxLine) {
            drop(sock);
            return;
        }
        const QByteArray line = c.buf.left(nl);
        // The line and its newline are removed; a trailing carriage return is left for
        // Session::handle to chop.
        c.buf.remove(0, nl + 1);
        c.lastHeard = clock::monotonicMs();  // a request, not a byte now and then
        const Session::Reply r = c.session.handle(line, *this);
        // Any request may log the client in or out, so the follower count is refreshed after each
        // one.
        countFollowers();
        if (!r.text.isEmpty())
            sock->write(r.text);
        // The closing reply has been written, and the connection closes once it is sent; nothing
        // after it is read.
        if (r.close) {
            closeAfterReply(sock);
            return;
        }
        // The reply is flushed in the clear before encryption starts; lines sent after it wait for
        // the handshake.
        if (r.startTls) {
            sock->flush();
            startTls(sock, c);
            return;
        }
        // Checked after each reply: more than 64 KiB unsent means the client is not reading its
        // replies.
        if (sock->bytesToWrite() > kMaxUnsent) {
            drop(sock);  // it asks and never reads
            return;
        }
    }
}

void Server::drop(QTcpSocket* sock)
{
    // Does nothing for a socket no longer in the map, so disconnected and errorOccurred may both
    // arrive. The Conn is erased before the count is refreshed, and signals to this object are cut
    // before abort, which would otherwise lead back here.
    const auto it = conns_.find(sock);
    if (it == conns_.end())
        return;
    conns_.erase(it);
    countFollowers();
    sock->disconnect(this);
    sock->abort();
    sock->deleteLater();
}

void Server::closeAfterReply(QTcpSocket* sock)
{
    // Gone at once for the count of logins; the socket stays until the
    // reply is out.
    conns_.erase(sock);
    countFollowers();
    sock->disconnect(this);
    connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    // disconnectFromHost waits for pending writes; the socket deletes itself on disconnected, or
    // at once when it is already unconnected.
    sock->disconnectFromHost();
    if (sock->state() == QAbstractSocket::UnconnectedState)
        sock->deleteLater();
}

void Server::dropIdle()
{
    const qint64 now = clock::monotonicMs();
    // Idle sockets are collected first and dropped afterwards, because drop erases from conns_ and
    // would invalidate the loop's iterator. Logged-in clients get idleMs (300 s by default), and
    // the others get idleBeforeLoginMs (60 s).
    QList<QTcpSocket*> idle;
    for (const auto& [sock, conn] : conns_) {
        const int limit = conn->session.loggedIn() ? settings_.idleMs : settings_.idleBeforeLoginMs;
        if (now - conn->lastHeard >= limit)
            idle.append(sock);
    }
    for (QTcpSocket* s : idle)
        drop(s);
    if (conns_.empty())
        sweep_.stop();
}

void StartServer()
{
    // Any running server is stopped first, so a restart rereads the settings, and a server whose
    // section has been turned off stays stopped.
    StopServer();
    const std::optional<Settings> s = ReadSettings();
    if (!s)
        return;
    CheckUsersFile();
    // NetState owns the Server; StopServer resets this pointer, which runs the destructor and
    // closes every connection.
    std::unique_ptr<Server>& server = NetState::get().server;
    server = std::make_unique<Server>(*s);
    server->serveFollowers();
}

void StopServer() { NetState::get().server.reset(); }

Server* RunningServer() { return NetState::get().server.get(); }

bool ForcedShutdownSet()
{
    const Server* s = RunningServer();
    return s && s->forcedShutdown();
}

}  // namespace ups::net
