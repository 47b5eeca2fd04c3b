// A real SMTP server on the loopback interface (Debian's aiosmtpd, run by
// /usr/bin/python3) that keeps every message it accepts for the test.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ups::test {

class SmtpServer {
public:
    struct Options {
        QString security = QStringLiteral("none");  // none, starttls, tls
        QString user{};                             // set: login required
        QString password{};
        QString refuseMail{};      // set: the reply to every MAIL FROM
        int dataDelaySeconds = 0;  // answers the end of data this late
    };
    explicit SmtpServer(const Options& o);
    SmtpServer() : SmtpServer(Options{}) { }
    ~SmtpServer();

    // Started and listening; false (with the reason in error()) otherwise.
    bool start();
    int port() const { return port_; }
    QString error() const { return error_; }
    // The certificate the server presents (made at test time): give it to
    // the client as its certificate authority.
    static QString certificate();

    // What arrived, in order: mail_from, rcpt_tos, headers [[name, value]],
    // raw_headers, subject, body, authenticated.
    QList<QJsonObject> messages() const;
    bool waitForMessages(int n, int ms = 20000) const;

private:
    Options options_;
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    QString error_;
};

// A port on 127.0.0.1 that accepts connections and never says a word.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int port() const { return port_; }
    // Connections made to it so far (kept open, never answered).
    int connections();

private:
    int fd_ = -1;
    int port_ = 0;
    QList<int> accepted_;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace ups::test
