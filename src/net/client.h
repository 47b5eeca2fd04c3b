// The monitor as a client of a network UPS server: one persistent
// connection that the poll cycle reads through in the place of a port.
// Everything waits on the event loop; nothing blocks the UI thread.
#pragma once

#include "net/remote.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QSslSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

namespace ups::net {

// Reconnection back-off, doubled after each failure up to the longest.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;
constexpr int kConnectWaitMs = 10000;
// Poll period while the server answers, and while it does not.
constexpr int kRemotePollMs = 1000;
constexpr int kRemoteDownPollMs = 2000;
// A whole answer comes within this, or the server is taken as hung.
constexpr int kAnswerWaitMs = 5000;
// One answer to LIST VAR: a UPS has a few hundred variables at most.
constexpr int kMaxAnswerLines = 4096;
constexpr qint64 kMaxAnswerBytes = 1 << 20;

class RemoteClient final : public QObject {
public:
    enum class Phase { Down, Connecting, StartingTls, LoggingIn, Ready };

    // What DeadTime counts from: the last good answer and what it said.
    struct LastHeard {
        qint64 ms = 0;
        bool onBattery = false;
    };

    // `heard`: carried over from a client of the same UPS whose other
    // settings changed; otherwise the count starts now.
    explicit RemoteClient(RemoteSettings s, std::optional<LastHeard> heard = std::nullopt);
    ~RemoteClient() override;

    const RemoteSettings& settings() const { return settings_; }
    LastHeard lastHeard() const { return {lastHeardMs_, lastOnBattery_}; }
    void setDeadTime(int seconds) { settings_.deadTimeS = seconds; }
    Phase phase() const { return phase_; }
    // The next attempt to connect comes after this many ms (tests).
    int retryMs() const { return backoffMs_; }

    // The cycle's steps: take the last complete answer into the status
    // record (or count a miss), and ask for the next.
    int readAndDecode();
    void send();

    // Leaves the server (LOGOUT once logged in) and stays away.
    void leave();

    // The commands the server offers for the UPS; nullopt until it has said.
    const std::optional<QStringList>& offered() const { return offered_; }
    // Asks the server to send command `name` (INSTCMD); its answer is told.
    void instCmd(const QString& name);

private:
    enum class Expect { StartTls, Username, Password, Login, List, ListCmd, InstCmd, Logout };

    void connectNow();
    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onLine(const QByteArray& line);
    void onError(const QString& why);
    void dropAndRetry();
    void writeLine(const QByteArray& line, Expect e);
    void answered();
    void startLogin();
    void loginWith(const QString& password);
    void loggedIn();
    void critical(const QString& why);

    RemoteSettings settings_;
    QSslSocket sock_;
    QTimer retry_;
    QTimer connectWait_;
    QTimer answerWait_;
    Phase phase_ = Phase::Down;
    int backoffMs_ = kFirstRetryMs;
    bool leaving_ = false;
    bool loggedIn_ = false;
    std::deque<Expect> expect_;
    bool inList_ = false;
    bool listingCmds_ = false;  // the answer being read is LIST CMD's
    bool listAsked_ = false;
    bool cmdsAsked_ = false;
    std::optional<QStringList> offered_;
    QStringList offering_;
    std::deque<QString> instCmds_;  // the names INSTCMD answers are due for
    QHash<QString, QString> collecting_;
    int answerLines_ = 0;
    qint64 answerBytes_ = 0;
    std::optional<QHash<QString, QString>> fresh_;
    // For the secondary: the UPS was on battery when last heard, and since when
    // nothing has been heard.
    bool lastOnBattery_ = false;
    qint64 lastHeardMs_ = 0;
    bool criticalSaid_ = false;
};

// Reads the [Remote] settings, installs the cycle's network protocol and
// the rule that a watcher never starts a shutdown of its own. Call once
// at start; the connection is made by the first cycle on the network.
void StartRemote();
// Logs out (a secondary once its shutdown sequence has run) and closes.
void StopRemote();
RemoteClient* ActiveRemote();
// What the client has for the person: the refusal of a command sent from
// the panel (the journal hears it either way).
class NetNews final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void commandRefused(const QString& title, const QString& text);
};
NetNews& ClientNews();

// The copy of a desktop session while the system's service watches the
// UPS: it follows that service on this machine in the watch role.
void FollowLocalService();
bool FollowingLocalService();

}  // namespace ups::net
