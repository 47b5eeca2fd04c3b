// One client connection of the network server, without the socket: a line
// in, the reply out. What the connection may see or change of the server is
// behind Context.
#pragma once

#include "net/users.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace ups::net {

// Longest request line; a longer one ends the connection.
constexpr int kMaxLine = 512;

class Context {
public:
    virtual ~Context() = default;
    virtual QString upsName() const = 0;
    virtual QString description() const = 0;
    virtual int numLogins() const = 0;
    virtual QStringList loggedInAddresses() const = 0;
    virtual bool forcedShutdown() const = 0;
    // A logged-in primary `user` at `peer` set FSD.
    virtual void setForcedShutdown(const QString& user, const QString& peer) = 0;
    virtual std::optional<Rights> authenticate(const QString& user, const QString& password) = 0;
    // A client's credentials were refused / accepted.
    virtual void refused(const QString& /*peer*/, const QString& /*user*/) { }
    virtual void accepted() { }
    // A certificate and key are loaded, so STARTTLS may begin.
    virtual bool tlsReady() const { return false; }
    // Sends the UPS command `name`, one the UPS offers, for `user` at `peer`:
    // a ticket to follow it by, or nullopt when it cannot go now.
    virtual std::optional<quint64> instantCommand(const QString& /*name*/, const QString& /*user*/,
                                                  const QString& /*peer*/)
    {
        return std::nullopt;
    }
    // How the command of `ticket` has fared so far.
    enum class Progress { Pending, Sent, Failed };
    virtual Progress commandProgress(quint64 /*ticket*/) const { return Progress::Sent; }
};

class Session {
public:
    explicit Session(QString peerAddress) : peer_(std::move(peerAddress)) { }

    struct Reply {
        QByteArray text;        // whole lines, each ending in "\n"; may be empty
        bool close = false;     // end the connection once the text is sent
        bool startTls = false;  // the handshake follows the text
    };
    // One request line, without its line end.
    Reply handle(QByteArrayView line, Context& ctx);

    bool loggedIn() const { return loggedIn_; }
    const QString& peer() const { return peer_; }

private:
    struct Command;
    static const Command kCommands[];

    Reply version(const QStringList& a, Context& ctx);
    Reply help(const QStringList& a, Context& ctx);
    Reply starttls(const QStringList& a, Context& ctx);
    Reply username(const QStringList& a, Context& ctx);
    Reply password(const QStringList& a, Context& ctx);
    Reply logout(const QStringList& a, Context& ctx);
    Reply login(const QStringList& a, Context& ctx);
    Reply primary(const QStringList& a, Context& ctx);
    Reply master(const QStringList& a, Context& ctx);
    Reply fsd(const QStringList& a, Context& ctx);
    Reply set(const QStringList& a, Context& ctx);
    Reply instcmd(const QStringList& a, Context& ctx);
    Reply get(const QStringList& a, Context& ctx);
    Reply list(const QStringList& a, Context& ctx);
    QByteArray getVariable(const QStringList& a, Context& ctx);
    QByteArray checkCredentials(Context& ctx, bool needPrimary);
    QByteArray primaryRefused(const QStringList& a, Context& ctx);

    QString peer_;
    QString user_;
    QString password_;
    bool haveUser_ = false;
    bool havePassword_ = false;
    bool loggedIn_ = false;
    bool tracking_ = false;
    // Tracking ids handed out, the latest last, with their tickets.
    QList<std::pair<QString, quint64>> tracked_;
    bool tls_ = false;
};

}  // namespace ups::net
