/*
 * Drives the capture script as a child process. start builds its options, waits for the first
 * output line and reads the port from "PORT <n>". messages reads the numbered JSON files the
 * script leaves in the server's temporary folder. SilentServer and ClosedPort use plain sockets to
 * give ports that accept without answering, or that refuse. One openssl key and certificate are
 * made the first time a TLS server starts or certificate() is asked, and every server in the
 * process shares them.
 */
#include "support/smtpserver.h"

#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ups::test {
namespace {

// One key and certificate per test process, for 127.0.0.1 and localhost.
struct Cert {
    QTemporaryDir dir;
    QString cert, key;
    Cert()
    {
        cert = dir.filePath(QStringLiteral("cert.pem"));
        key = dir.filePath(QStringLiteral("key.pem"));
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                 QStringLiteral("-batch")});
        p.waitForFinished(60000);
    }
};

Cert& cert()
{
    // Made on first use and kept for the whole process, so openssl runs once and every server
    // presents the same certificate.
    static Cert c;
    return c;
}

}  // namespace

SmtpServer::SmtpServer(const Options& o) : options_(o) { }

SmtpServer::~SmtpServer()
{
    // Killed outright, then reaped for up to five seconds, so no server outlives its test.
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

QString SmtpServer::certificate() { return cert().cert; }

bool SmtpServer::start()
{
    QStringList args{QStringLiteral(UPS_TEST_SUPPORT_DIR "/smtpcapture.py"), QStringLiteral("--dir"), dir_.path(),
                     QStringLiteral("--security"), options_.security};
    if (options_.security != QLatin1String("none"))
        args << QStringLiteral("--cert") << cert().cert << QStringLiteral("--key") << cert().key;
    if (!options_.user.isEmpty())
        args << QStringLiteral("--user") << options_.user << QStringLiteral("--password") << options_.password;
    if (!options_.refuseMail.isEmpty())
        args << QStringLiteral("--refuse-mail") << options_.refuseMail;
    if (options_.dataDelaySeconds > 0)
        args << QStringLiteral("--data-delay") << QString::number(options_.dataDelaySeconds);
    // Debian's python, which has aiosmtpd; the one first on PATH may not.
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    // Here the reason comes from QProcess itself, for example when the interpreter cannot be run.
    if (!proc_.waitForStarted(10000)) {
        error_ = proc_.errorString();
        return false;
    }
    QByteArray out;
    const bool ok = WaitFor(
        [&] {
            out += proc_.readAllStandardOutput();
            // Only the first line matters. Waiting also ends if the script dies, so its standard
            // error can go into error() at once.
            return out.contains('\n') || proc_.state() == QProcess::NotRunning;
        },
        20000);
    if (!ok || !out.startsWith("PORT ")) {
        error_ = QString::fromUtf8(out + proc_.readAllStandardError());
        return false;
    }
    // mid(5) skips "PORT "; "PORT 2525\n" gives 2525. Text that is not a number gives 0, so start
    // returns false.
    port_ = out.mid(5).trimmed().toInt();
    return port_ > 0;
}

QList<QJsonObject> SmtpServer::messages() const
{
    QList<QJsonObject> out;
    // Numbering starts at 1 and stops at the first file that cannot be opened, so a gap hides
    // every later message.
    for (int i = 1;; ++i) {
        QFile f(dir_.filePath(QStringLiteral("%1.json").arg(i)));
        if (!f.open(QIODevice::ReadOnly))
            break;
        // A file that is not a JSON object yields an empty object rather than being skipped.
        out.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return out;
}

bool SmtpServer::waitForMessages(int n, int ms) const
{
    // Every file is reread on each check, and the wait ends as soon as at least n messages are on
    // disk.
    return WaitFor([&] { return messages().size() >= n; }, ms);
}

SilentServer::SilentServer()
{
    // Non-blocking, so connections() can take every waiting connection without stalling.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed port asks the kernel for a free one, which getsockname reads back; if any step
    // fails, port_ stays 0.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

SilentServer::~SilentServer()
{
    for (int c : accepted_)
        ::close(c);
    if (fd_ >= 0)
        ::close(fd_);
}

int SilentServer::connections()
{
    // accept4 is called until it fails, which on this non-blocking socket includes having none
    // left. Accepted sockets stay open until destruction, so clients see a connection that never
    // answers.
    if (fd_ >= 0)
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            accepted_.append(c);
    return static_cast<int>(accepted_.size());
}

int ClosedPort()
{
    // Bound, never listened on, closed: nothing answers there for a while.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 if the socket cannot be made or bound.
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

}  // namespace ups::test
