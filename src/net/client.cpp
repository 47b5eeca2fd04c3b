/*
 * Feeds the poll cycle from a network UPS server over one QSslSocket, in the place of a port.
 * StartRemote installs a protocol whose read step calls ensureClient, which builds or rebuilds the
 * single RemoteClient in NetState from the [Remote] settings; those are re-read through an
 * IniWatch only when it is marked stale, has never read, or is blind and ten seconds have passed.
 * A client moves from Connecting through an optional STARTTLS and a login to Ready. Each request
 * line queues an Expect, so answers are matched in the order they were asked. A complete LIST VAR
 * answer waits in fresh_ until the next readAndDecode, and any error drops the connection and
 * retries with a doubling back-off.
 */
#include "net/client.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/commands.h"
#include "link/families.h"
#include "link/network.h"
#include "link/sample.h"
#include "link/status.h"
#include "mail/secret.h"
#include "net/iniwatch.h"
#include "net/netstate.h"
#include "net/words.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/shutdown.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <algorithm>
#include <memory>
#include <utility>

namespace ups::net {
namespace {

// A server's line is short; one that goes on is no server of ours.
constexpr qint64 kMaxLine = 4096;

// Each kind is given to both trouble::Raise and trouble::Clear in this file, so a condition raised
// under one kind is lifted under the same kind.
const QString kLoginKind = QStringLiteral("remote login");
const QString kServerKind = QStringLiteral("remote server");
const QString kTlsKind = QStringLiteral("remote tls");
const QString kUpsKind = QStringLiteral("remote ups");
const QString kConfigKind = QStringLiteral("config Remote");

// Reads [Remote] and reports its problems under kConfigKind. While following the local service,
// only the server, UPS, security and CA file are kept, and only when the host is loopback.
RemoteSettings currentSettings()
{
    QStringList problems;
    RemoteSettings s = ReadRemoteSettings(&problems);
    if (NetState::get().followService) {
        // The service's own server on this machine, read only: where [Remote]
        // names a server here (the service listens elsewhere), that one.
        const RemoteSettings own = s;
        // The user, role and DeadTime take RemoteSettings' defaults here. A non-loopback server
        // leaves even the server at its default.
        s = RemoteSettings{};
        if (LoopbackHost(own.server.host)) {
            s.server = own.server;
            s.ups = own.ups;
            s.security = own.security;
            s.caFile = own.caFile;
        }
        // The file's faults are not reported in this mode, since only a few of its fields are
        // used.
        problems.clear();
    }
    if (problems.isEmpty())
        trouble::Clear(kConfigKind, QStringLiteral("Power.INI: [Remote] is read again"));
    else
        trouble::Raise(kConfigKind, QStringLiteral("Power.INI: ") + problems.join(QStringLiteral("; ")));
    return s;
}

// How often a blind watch re-reads the file anyway.
constexpr qint64 kBlindReadMs = 10000;

RemoteSettings watchedSettings()
{
    const QString path = PowerIniPath();
    std::unique_ptr<IniWatch>& iniWatch = NetState::get().iniWatch;
    // A new watch is made on first use and whenever PowerIniPath changes, so the old watcher and
    // its connections go with the old watch.
    if (!iniWatch || iniWatch->path != path) {
        iniWatch = std::make_unique<IniWatch>();
        iniWatch->path = path;
        // The watcher goes with its watch, and the connections with it.
        IniWatch* w = iniWatch.get();
        QObject::connect(w->watcher, &QFileSystemWatcher::fileChanged, [w] { w->fileTouched(); });
        QObject::connect(w->watcher, &QFileSystemWatcher::directoryChanged, [w] { w->folderTouched(); });
        iniWatch->follow();
    }
    const qint64 now = clock::monotonicMs();
    // The file is re-read when the watch is stale, has never read, or is blind and the last read
    // is old enough. Example: blind, readMs 5000 and now 14999 returns the cached copy, while now
    // 15000 reads again.
    if (iniWatch->stale || !iniWatch->read || (iniWatch->blind() && now - iniWatch->readMs >= kBlindReadMs)) {
        iniWatch->stale = false;
        iniWatch->readMs = now;
        const QFileInfo fi(path);
        iniWatch->stamp = fi.lastModified();
        iniWatch->size = fi.size();
        iniWatch->read = currentSettings();
    }
    return *iniWatch->read;
}

// The client for the settings as they are now. A new DeadTime is taken as
// it is; another change (a dialog saved) starts over with a new connection,
// still counting the silence of the same UPS from its last answer.
RemoteClient* ensureClient()
{
    // Equal settings keep the current client and its connection.
    std::unique_ptr<RemoteClient>& client = NetState::get().client;
    const RemoteSettings s = watchedSettings();
    if (client && client->settings() == s)
        return client.get();
    if (client) {
        // Compares with DeadTime overwritten. When that is the only difference, the client is
        // adjusted in place without reconnecting.
        RemoteSettings sameButDeadTime = client->settings();
        sameButDeadTime.deadTimeS = s.deadTimeS;
        if (sameButDeadTime == s) {
            client->setDeadTime(s.deadTimeS);
            return client.get();
        }
    }
    // Same server and UPS: the last answer and its on-battery state carry over, so saving a dialog
    // does not restart the DeadTime count.
    std::optional<RemoteClient::LastHeard> heard;
    if (client && client->settings().server == s.server && client->settings().ups == s.ups)
        heard = client->lastHeard();
    // Replacing the pointer destroys the old client. Its destructor sets leaving_ before aborting,
    // so no error or retry follows from it.
    client = std::make_unique<RemoteClient>(s, heard);
    // A watcher leaves the shutdown to the machine that owns the UPS.
    SetNetworkShutdownAllowed(s.role == RemoteRole::Secondary);
    return client.get();
}

// The first cycle creates the client here. The value returned is the next poll period in ms.
int networkReadAndDecode() { return ensureClient()->readAndDecode(); }
// The interval is not changed. Nothing is sent before readAndDecode has created a client.
void networkSend(int& interval)
{
    (void)interval;
    const std::unique_ptr<RemoteClient>& client = NetState::get().client;
    if (client)
        client->send();
}
bool everyCycle() { return true; }

const OwnProtocol kNetworkProtocol{networkReadAndDecode, networkSend, everyCycle};

// clang-format off
const FamilyInfo kNetworkFamily{
    Family::OnLine, "NUT", 0, "", "", "",
    {},
    false, false, false, false, true, {0, 0, 0, 0},
    nullptr, &kNetworkProtocol};
// clang-format on

QString peer(const RemoteSettings& s)
{
    // A colon marks an IPv6 literal. Example: host "::1", port 3493 gives "[::1]:3493", and
    // "ups.lan" gives "ups.lan:3493".
    const bool v6 = s.server.host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(s.server.host).arg(s.server.port);
}

QString caption(const char* row) { return CaptionFor(CaptionWindow::Panel, QLatin1String(row), InChinese()); }

// Said on standard error, and to the person who clicked.
void tell(const QString& journal, const QString& person)
{
    // The journal line and the person's text can differ, as with the refusals in onLine.
    trouble::Say(journal);
    emit ClientNews().commandRefused(caption("RemoteCommandTitle"), person);
}

// The first of the action's names the server offers; empty when none.
QString offeredName(UpsAction action)
{
    // The action's names are tried in NetNamesOf order, matched without case. The result stays
    // empty until a LIST CMD answer has set offered_.
    const std::unique_ptr<RemoteClient>& client = NetState::get().client;
    if (!client || !client->offered())
        return {};
    for (const QString& name : NetNamesOf(action))
        if (client->offered()->contains(name, Qt::CaseInsensitive))
            return name;
    return {};
}

// Returns a caption key, or an empty string when the action may go. A non-secondary role is
// answered first; no client, a connection that is not Ready, or no command list yet all give
// "waiting".
QString remoteWhyNot(UpsAction action)
{
    const std::unique_ptr<RemoteClient>& client = NetState::get().client;
    if (client && client->settings().role != RemoteRole::Secondary)
        return QStringLiteral("RemoteCommandsWatch");
    if (!client || client->phase() != RemoteClient::Phase::Ready || !client->offered())
        return QStringLiteral("RemoteCommandsWaiting");
    return offeredName(action).isEmpty() ? QStringLiteral("RemoteCommandNotListed") : QString();
}

// Does nothing when the server does not list the action; remoteWhyNot is the place that says why.
void remoteSend(UpsAction action)
{
    const std::unique_ptr<RemoteClient>& client = NetState::get().client;
    const QString name = offeredName(action);
    if (client && !name.isEmpty())
        client->instCmd(name);
}

}  // namespace

// The timers are single-shot: each one is restarted explicitly where it is needed.
RemoteClient::RemoteClient(RemoteSettings s, std::optional<LastHeard> heard) : settings_(std::move(s))
{
    retry_.setSingleShot(true);
    connectWait_.setSingleShot(true);
    answerWait_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { connectNow(); });
    connect(&connectWait_, &QTimer::timeout, this,
            [this] { onError(QStringLiteral("no answer within %1 s").arg(kConnectWaitMs / 1000)); });
    // A server that keeps the connection but stops answering is as good as
    // gone: only a new connection can hear it again.
    connect(&answerWait_, &QTimer::timeout, this,
            [this] { onError(QStringLiteral("no answer to a request within %1 s").arg(kAnswerWaitMs / 1000)); });
    connect(&sock_, &QAbstractSocket::connected, this, [this] { onConnected(); });
    connect(&sock_, &QSslSocket::encrypted, this, [this] { onEncrypted(); });
    connect(&sock_, &QIODevice::readyRead, this, [this] { onReadyRead(); });
    // leave and the destructor abort the socket with leaving_ set, so their own errors schedule no
    // retry.
    connect(&sock_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!leaving_)
            onError(sock_.errorString());
    });
    // dropAndRetry sets Down before aborting, so the disconnect it causes is not taken as a second
    // error.
    connect(&sock_, &QAbstractSocket::disconnected, this, [this] {
        if (!leaving_ && phase_ != Phase::Down)
            onError(QStringLiteral("the server closed the connection"));
    });
    // Nothing ignores these errors, so the handshake fails and the socket's error path drops the
    // connection and retries. This handler only records why.
    connect(&sock_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList why;
        for (const QSslError& e : errors)
            why << e.errorString();
        trouble::Raise(kTlsKind, QStringLiteral("network UPS server %1: its certificate is not trusted (%2); "
                                                "nothing is sent to it")
                                     .arg(peer(settings_), why.join(QStringLiteral("; "))));
    });
    // With no carried-over answer, the DeadTime count starts now and the UPS is assumed not on
    // battery.
    lastHeardMs_ = heard ? heard->ms : clock::monotonicMs();
    lastOnBattery_ = heard && heard->onBattery;
    connectNow();
}

RemoteClient::~RemoteClient()
{
    leaving_ = true;
    sock_.abort();
}

// Reached from the constructor and from retry_, which only dropAndRetry starts, so instCmds_ is
// already empty here. fresh_ is kept for the next readAndDecode.
void RemoteClient::connectNow()
{
    if (leaving_)
        return;
    expect_.clear();
    inList_ = listingCmds_ = listAsked_ = cmdsAsked_ = loggedIn_ = false;
    collecting_.clear();
    offered_.reset();
    answerWait_.stop();
    phase_ = Phase::Connecting;
    // Discards any previous connection and its buffered bytes before a new attempt.
    sock_.abort();
    sock_.setPeerVerifyName(settings_.server.host);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // An empty CA File keeps the default store. A file with no certificate leaves an empty list,
    // so every server fails verification.
    if (!settings_.caFile.isEmpty()) {
        // A CA of one's own: trusted alone, in the place of the system's store.
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(settings_.caFile);
        if (cas.isEmpty())
            trouble::Raise(kTlsKind, QStringLiteral("[Remote] CA File %1 holds no certificate; no server can be "
                                                    "trusted")
                                         .arg(settings_.caFile));
        conf.setCaCertificates(cas);
    }
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    sock_.setSslConfiguration(conf);
    // connectWait_ covers TCP, STARTTLS and login together, because only loggedIn and dropAndRetry
    // stop it.
    connectWait_.start(kConnectWaitMs);
    sock_.connectToHost(settings_.server.host, settings_.server.port);
}

void RemoteClient::onConnected()
{
    // With STARTTLS, encryption starts when the server answers OK, and onEncrypted then logs in.
    // Otherwise the login follows the connection at once.
    if (settings_.security == RemoteSecurity::StartTls) {
        phase_ = Phase::StartingTls;
        writeLine("STARTTLS", Expect::StartTls);
        return;
    }
    startLogin();
}

void RemoteClient::onEncrypted()
{
    trouble::Clear(kTlsKind, QStringLiteral("network UPS server %1: the connection is encrypted").arg(peer(settings_)));
    startLogin();
}

void RemoteClient::startLogin()
{
    // A watcher never logs in, so loggedIn_ stays false. It asks for no command list and sends no
    // LOGOUT.
    if (settings_.role == RemoteRole::Watch) {
        loggedIn();
        return;
    }
    phase_ = Phase::LoggingIn;
    // The password arrives later. The phase check drops an answer that comes after the connection
    // has dropped or moved on. A missing password logs in with an empty one.
    mail::LoadPassword(mail::kRemoteSecret, this, [this](const std::optional<QString>& pw, const QString& error) {
        if (phase_ != Phase::LoggingIn)
            return;
        if (!error.isEmpty())
            trouble::Say(QStringLiteral("network UPS server: the password cannot be read: %1").arg(error));
        loginWith(pw.value_or(QString()));
    });
}

void RemoteClient::loginWith(const QString& password)
{
    // A bare word where it can be one: some servers take no quotes here.
    static const QRegularExpression bare(QStringLiteral("^[^\\s\"\\\\]+$"));
    // Example: "s3cret" goes bare, while "two words", one containing a quote, and the empty
    // password all go through Quoted.
    const QByteArray pw = bare.match(password).hasMatch() ? password.toUtf8() : Quoted(password);
    // The three lines go out together. Their Expects are queued in order, and a refusal of any one
    // drops the connection, which clears the rest.
    writeLine("USERNAME " + settings_.user.toUtf8(), Expect::Username);
    writeLine("PASSWORD " + pw, Expect::Password);
    writeLine("LOGIN " + settings_.ups.toUtf8(), Expect::Login);
}

void RemoteClient::loggedIn()
{
    // The connection is complete; from here answerWait_ alone watches for a stalled server.
    connectWait_.stop();
    phase_ = Phase::Ready;
    if (settings_.role == RemoteRole::Secondary) {
        loggedIn_ = true;
        trouble::Clear(kLoginKind,
                       QStringLiteral("network UPS server %1: logged in as %2").arg(peer(settings_), settings_.user));
    }
    // Asks for LIST VAR, and for LIST CMD when logged in.
    send();  // the next cycle finds the readings waiting
}

void RemoteClient::writeLine(const QByteArray& line, Expect e)
{
    // Started only when idle, so the timer measures the oldest unanswered request; answered()
    // gives each later one its own time.
    expect_.push_back(e);
    if (!answerWait_.isActive())
        answerWait_.start(kAnswerWaitMs);
    sock_.write(line + '\n');
}

// One answer is complete: the next one asked for gets its own time.
void RemoteClient::answered()
{
    // Stops only when no answer is due and no list is being read.
    if (expect_.empty() && !inList_)
        answerWait_.stop();
    else
        answerWait_.start(kAnswerWaitMs);
}

void RemoteClient::onReadyRead()
{
    while (sock_.canReadLine()) {
        QByteArray line = sock_.readLine(kMaxLine);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        onLine(line);
        // A drop inside onLine aborts the socket, so reading stops rather than continuing on a
        // closed connection.
        if (phase_ == Phase::Down || phase_ == Phase::Connecting)
            return;  // dropped in the meantime
    }
    // Reached once all whole lines are taken. More than kMaxLine bytes still waiting without a
    // newline means a line too long, such as 5000 bytes with no end.
    if (sock_.bytesAvailable() > kMaxLine)
        onError(QStringLiteral("a line longer than %1 bytes").arg(kMaxLine));
}

void RemoteClient::onLine(const QByteArray& line)
{
    // Lines of a LIST body count toward the limits, with one byte added for each line end. The
    // 4097th line, or more than 1 MiB, drops the connection.
    if (inList_) {
        answerBytes_ += line.size() + 1;
        if (++answerLines_ > kMaxAnswerLines || answerBytes_ > kMaxAnswerBytes) {
            onError(QStringLiteral("an answer to LIST %1 of more than %2 lines or %3 KiB, dropped")
                        .arg(listingCmds_ ? QStringLiteral("CMD") : QStringLiteral("VAR"))
                        .arg(kMaxAnswerLines)
                        .arg(kMaxAnswerBytes / 1024));
            return;
        }
        const std::optional<QStringList> w = SplitWords(line);
        // CMD <ups> <name> and VAR <ups> <name> <value>: the UPS word is not checked, and variable
        // names are stored lowercased.
        if (listingCmds_ && w && w->size() >= 3 && w->at(0) == QLatin1String("CMD")) {
            offering_ << w->at(2);
        } else if (!listingCmds_ && w && w->size() >= 4 && w->at(0) == QLatin1String("VAR")) {
            collecting_.insert(w->at(2).toLower(), w->at(3));
        } else if (w && w->size() >= 3 && w->at(0) == QLatin1String("END")) {
            inList_ = false;
            if (listingCmds_) {
                listingCmds_ = false;
                // An empty list is still a list: offered_ then holds nothing, and every action is
                // reported as not listed.
                offered_ = offering_;
                offering_.clear();
            } else {
                listAsked_ = false;
                // The complete set replaces what readAndDecode has not yet taken.
                fresh_ = collecting_;
                collecting_.clear();
            }
            answered();
            // Only a whole answer shows the server well: one that takes the
            // connection and then stalls or floods is tried ever more slowly.
            backoffMs_ = kFirstRetryMs;
            trouble::Clear(kServerKind, QStringLiteral("network UPS server %1 answers").arg(peer(settings_)));
            trouble::Clear(kUpsKind, QStringLiteral("network UPS server %1: %2 answers again")
                                         .arg(peer(settings_), settings_.ups));
        }
        return;
    }
    if (expect_.empty())
        return;  // nothing asked: a stray line
    const Expect e = expect_.front();
    expect_.pop_front();
    // Any line starting "OK" is success; text keeps the first 80 bytes for messages.
    const bool ok = line.startsWith("OK");
    const QString text = QString::fromUtf8(line.left(80));
    switch (e) {
    case Expect::StartTls:
        if (!ok) {
            // The password never goes out in the clear to a server that will not encrypt.
            trouble::Raise(kTlsKind, QStringLiteral("network UPS server %1 does not start TLS (%2); set [Remote] "
                                                    "Security=none only where the network is trusted")
                                         .arg(peer(settings_), text));
            dropAndRetry();
            return;
        }
        // onEncrypted follows the handshake.
        phase_ = Phase::StartingTls;
        answered();
        sock_.startClientEncryption();
        return;
    case Expect::Username:
    case Expect::Password:
    case Expect::Login:
        if (!ok) {
            // Said once until a login succeeds; tried again with the back-off.
            trouble::Raise(kLoginKind, QStringLiteral("network UPS server %1 refused the login of %2 to %3: %4")
                                           .arg(peer(settings_), settings_.user, settings_.ups, text));
            dropAndRetry();
            return;
        }
        answered();
        if (e == Expect::Login)
            loggedIn();
        return;
    case Expect::List:
        // The BEGIN line does not restart answerWait_, so the whole body must arrive within the
        // same time.
        if (line.startsWith("BEGIN LIST VAR")) {
            // The rest of the answer is due within the same time.
            inList_ = true;
            collecting_.clear();
            answerLines_ = 0;
            answerBytes_ = 0;
            return;
        }
        // Any other answer lets send ask again. fresh_ is not touched, so the next readAndDecode
        // counts a miss.
        listAsked_ = false;
        answered();
        if (line == "ERR UNKNOWN-UPS")
            trouble::Raise(kUpsKind, QStringLiteral("network UPS server %1 knows no UPS named %2")
                                         .arg(peer(settings_), settings_.ups));
        return;  // DATA-STALE and the like: a miss
    case Expect::ListCmd:
        if (line.startsWith("BEGIN LIST CMD")) {
            inList_ = listingCmds_ = true;
            offering_.clear();
            answerLines_ = 0;
            answerBytes_ = 0;
            return;
        }
        // For DATA-STALE and DRIVER-NOT-CONNECTED, offered_ stays unset and send asks again. Any
        // other error sets an empty list, which ends the asking.
        cmdsAsked_ = false;
        answered();
        // Until the server has read the UPS it lists nothing: asked again with the next poll.
        if (line != "ERR DATA-STALE" && line != "ERR DRIVER-NOT-CONNECTED") {
            offered_ = QStringList{};
            trouble::Say(QStringLiteral("network UPS server %1 lists no commands for %2: %3")
                             .arg(peer(settings_), settings_.ups, text));
        }
        return;
    case Expect::InstCmd: {
        // instCmds_ runs in step with the queued InstCmd Expects, so the front name belongs to
        // this answer.
        const QString name = instCmds_.empty() ? QString() : instCmds_.front();
        if (!instCmds_.empty())
            instCmds_.pop_front();
        answered();
        if (ok) {
            trouble::Say(QStringLiteral("UPS command %1 sent to network UPS server %2").arg(name, peer(settings_)));
            return;
        }
        // The server's reason, in the person's words.
        const QString error =
            text.startsWith(QLatin1String("ERR ")) ? text.mid(4).section(QLatin1Char(' '), 0, 0) : text;
        QString person;
        if (error == QLatin1String("ACCESS-DENIED"))
            person = caption("RemoteRefusedAccess").arg(name, settings_.user, text);
        else if (error == QLatin1String("CMD-NOT-SUPPORTED"))
            person = caption("RemoteRefusedUnsupported").arg(name, text);
        else if (error == QLatin1String("INSTCMD-FAILED"))
            person = caption("RemoteRefusedFailed").arg(name, text);
        else
            person = caption("RemoteRefusedOther").arg(name, text);
        tell(QStringLiteral("network UPS server %1 refused UPS command %2 from %3: %4")
                 .arg(peer(settings_), name, settings_.user, text),
             person);
        return;
    }
    // The answer to LOGOUT is taken from the queue and ignored.
    case Expect::Logout: return;
    }
}

void RemoteClient::onError(const QString& why)
{
    // One report per connection: signals that follow a drop find the phase Down.
    if (phase_ == Phase::Down)
        return;
    trouble::Raise(kServerKind, QStringLiteral("network UPS server %1: %2; trying again").arg(peer(settings_), why));
    dropAndRetry();
}

void RemoteClient::dropAndRetry()
{
    // Down is set before the abort, so the disconnect it causes is ignored.
    phase_ = Phase::Down;
    connectWait_.stop();
    answerWait_.stop();
    expect_.clear();
    inList_ = listingCmds_ = listAsked_ = cmdsAsked_ = loggedIn_ = false;
    offered_.reset();
    // The names are taken before the abort, and each one is then told as lost.
    const std::deque<QString> unanswered = std::exchange(instCmds_, {});
    sock_.abort();
    for (const QString& name : unanswered)
        tell(QStringLiteral("network UPS server %1: the connection was lost before UPS command %2 was answered")
                 .arg(peer(settings_), name),
             caption("RemoteCommandLost").arg(name));
    // After leave, the connection stays down.
    if (leaving_)
        return;
    // The delays run 1000, 2000, 4000, 8000, 16000, then 30000 for every later failure, until a
    // whole answer resets them.
    retry_.start(backoffMs_);
    backoffMs_ = std::min(backoffMs_ * 2, kLongestRetryMs);
}

int RemoteClient::readAndDecode()
{
    const qint64 now = clock::monotonicMs();
    // A waiting answer becomes a good sample and restarts the DeadTime count. It is then cleared,
    // so each answer is committed once.
    if (fresh_) {
        UpsSample sample = RemoteSample(*fresh_);
        sample.atMs = now;
        sample.link = LinkNews::Good;
        CommitSample(sample);
        const QStringList words = StatusWords(*fresh_);
        fresh_.reset();
        lastHeardMs_ = now;
        lastOnBattery_ = words.contains(QLatin1String("OB"));
        // A good answer without FSD re-arms the message, so the next critical condition is said
        // again.
        if (settings_.role == RemoteRole::Secondary && words.contains(QLatin1String("FSD")))
            critical(QStringLiteral("the primary set FSD"));
        else
            criticalSaid_ = false;
        return kRemotePollMs;
    }
    UpsSample miss;
    miss.atMs = now;
    miss.link = LinkNews::Miss;
    CommitSample(miss);
    // Out of touch while the UPS ran on battery: it may be empty by now.
    if (settings_.role == RemoteRole::Secondary && lastOnBattery_ && now - lastHeardMs_ >= settings_.deadTimeS * 1000LL)
        critical(QStringLiteral("no word from the server for %1 s while on battery").arg(settings_.deadTimeS));
    // The protocol reads back what it has just committed, before the cycle publishes it.
    return Ups().flags.CommOk != kFalse ? kRemotePollMs : kRemoteDownPollMs;
}

// The message is said once per episode, while RunShutdown is called on each call.
void RemoteClient::critical(const QString& why)
{
    if (!criticalSaid_) {
        criticalSaid_ = true;
        trouble::Say(QStringLiteral("network UPS %1@%2: %3; shutting down").arg(settings_.ups, peer(settings_), why));
    }
    RunShutdown(ShutdownTrigger::Automatic);
}

// At most one LIST VAR is outstanding. LIST CMD is asked once until its answer comes, and only by
// a logged-in client.
void RemoteClient::send()
{
    // One question at a time: a slow server is not flooded.
    if (phase_ != Phase::Ready || listAsked_)
        return;
    if (loggedIn_ && !offered_ && !cmdsAsked_) {
        // What the Diagnostics items may send there.
        cmdsAsked_ = true;
        writeLine("LIST CMD " + settings_.ups.toUtf8(), Expect::ListCmd);
    }
    listAsked_ = true;
    writeLine("LIST VAR " + settings_.ups.toUtf8(), Expect::List);
}

// Only the connection state is checked here; remoteSend has already checked the server's list.
void RemoteClient::instCmd(const QString& name)
{
    if (phase_ != Phase::Ready)
        return;
    instCmds_.push_back(name);
    writeLine("INSTCMD " + settings_.ups.toUtf8() + ' ' + name.toUtf8(), Expect::InstCmd);
}

void RemoteClient::leave()
{
    if (leaving_)
        return;
    retry_.stop();
    // LOGOUT goes only from a logged-in secondary, and flush hands it to the system before
    // closing.
    if (phase_ == Phase::Ready && loggedIn_) {
        // The primary counts us until this arrives.
        writeLine("LOGOUT", Expect::Logout);
        sock_.flush();
    }
    // Set after writeLine, and with the phase Down: later errors, timeouts and the disconnect
    // start no retry.
    leaving_ = true;
    phase_ = Phase::Down;
    sock_.disconnectFromHost();
}

// The static connection is made on the first call only, so calling again adds no second password
// handler.
void StartRemote()
{
    SetRemotePasswordKept(true);
    static const QMetaObject::Connection keeping =
        QObject::connect(&RemoteLogin(), &RemoteLoginNews::passwordEntered, [](const QString& password) {
            mail::StorePassword(
                mail::kRemoteSecret, password, QCoreApplication::instance(), [](const mail::SecretSaved& r) {
                    // A failure is reported only when the password was kept nowhere and an error
                    // was given.
                    if (r.place == mail::SecretPlace::Nowhere && !r.error.isEmpty())
                        trouble::Say(
                            QStringLiteral("the network UPS server's password cannot be kept: %1").arg(r.error));
                });
        });
    SetNetworkFamily(&kNetworkFamily);
    SetRemoteCommandRoute({remoteWhyNot, remoteSend});
    if (OnNetwork())
        ensureClient();  // connected by the first cycle
}

void StopRemote()
{
    NetState& net = NetState::get();
    // Resetting the watch drops its file watcher; a later StartRemote reads the file afresh.
    net.iniWatch.reset();
    std::unique_ptr<RemoteClient>& client = net.client;
    if (!client)
        return;
    client->leave();  // the LOGOUT is with the system by now; closing sends it before the end
    // deleteLater gives the event loop time to write LOGOUT before the destructor aborts the
    // socket.
    client.release()->deleteLater();
}

// Null while no client exists.
RemoteClient* ActiveRemote() { return NetState::get().client.get(); }

NetNews& ClientNews()
{
    // One news object serves every caller, so a connection made to it before any refusal still
    // hears that refusal.
    static NetNews news;
    return news;
}

void FollowLocalService()
{
    NetState& net = NetState::get();
    net.followService = true;
    // The next watchedSettings call re-reads the file in follow mode without waiting for a change.
    if (net.iniWatch)
        net.iniWatch->stale = true;  // the same file, read another way
    SetNetworkForced(true);
}

bool FollowingLocalService() { return NetState::get().followService; }

}  // namespace ups::net
