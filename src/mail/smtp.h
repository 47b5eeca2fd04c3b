// One mail handed to an SMTP server through libcurl's multi interface,
// driven by the Qt event loop (socket notifiers and a timer): the UI thread
// never waits on the network. libcurl still waits, inside its calls, for the
// answer to QUIT, to the end of the data and (when a transfer is removed
// early) for the whole dialogue to end; the transfer takes those waits away
// (see smtp.cpp).
#pragma once

#include "mail/settings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

namespace ups::mail {

// Why a mail did not go, as a person would act on it.
enum class Failure {
    None,
    Settings,     // the settings cannot work (no server, a bad address, ...)
    NoPassword,   // a login is set and no password is stored
    Unreachable,  // no such server, nothing listening, no answer in time
    Secure,       // no secure connection (TLS, the certificate)
    Login,        // the server refused the login
    Refused,      // the server refused the sender, the recipient or the mail
    Other,
};

struct Outcome {
    bool ok = false;
    QString error;         // empty when ok
    QString serverAnswer;  // the server's reply to the last command it answered (never to QUIT)
    Failure failure = Failure::None;
};

struct Limits {
    int connectMs = 10000;
    int totalMs = 60000;
};

class SmtpTransfer : public QObject {
public:
    using Done = std::function<void(const Outcome&)>;

    // Starts at once; `done` runs once, from the event loop, never inside
    // this call. Deleting the transfer before then abandons it silently and
    // at once, whether it waits for a name lookup or for the server.
    SmtpTransfer(const Settings& s, const QString& password, const QString& to, const QByteArray& message,
                 const Limits& limits, Done done, QObject* parent = nullptr);
    ~SmtpTransfer() override;

private:
    struct Watch;
    static int onSocket(void* easy, int fd, int what, void* self, void* socketData);
    static int onTimer(void* multi, long timeoutMs, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onDebug(void* easy, int type, char* data, size_t size, void* self);
    friend struct Sockets;  // libcurl's socket and progress callbacks
    void act(int fd, int mask);
    void finish(const Outcome& o);
    // Every later read or write on the connection fails at once.
    void cutConnection();

    void* multi_ = nullptr;
    void* easy_ = nullptr;
    void* recipients_ = nullptr;
    QByteArray message_;
    qsizetype sent_ = 0;
    QString lastReply_;
    bool replyEnded_ = true;
    bool quitSent_ = false;
    std::set<int> sockets_;
    QByteArray errorBuffer_;
    QDeadlineTimer deadline_;
    QTimer timer_;
    std::map<int, std::unique_ptr<Watch>> watches_;
    Done done_;
    bool finished_ = false;
};

// From `when` on, every transfer ends at its next step, within a second
// even where libcurl waits on the server (the shell: at once while the
// shutdown sequence runs; QDeadlineTimer::Forever: never).
void SetStopFrom(QDeadlineTimer when);
bool Stopping();

// The kind of a failed transfer: libcurl's code and the server's last reply.
Failure FailureOf(int curlCode, const QString& lastReply);

// smtp://host:port or smtps://host:port, brackets round an IPv6 address.
QString ServerUrl(const Settings& s);

}  // namespace ups::mail
