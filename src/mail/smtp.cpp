#include "mail/smtp.h"

#include "mail/message.h"
#include "platform/latelibrary.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ups::mail {

struct SmtpTransfer::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

// The transfer opens and closes its sockets itself, so it can cut a
// connection that libcurl would otherwise wait on.
struct Sockets {
    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* a)
    {
        const int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        static_cast<SmtpTransfer*>(self)->sockets_.insert(fd);
        return fd;
    }
    static int close(void* self, curl_socket_t fd)
    {
        static_cast<SmtpTransfer*>(self)->sockets_.erase(fd);
        return ::close(fd);
    }
    // libcurl calls this at least once a second, also while it waits inside
    // a call for the server's answer to the end of the data, a wait that
    // heeds neither the transfer's time limit nor the event loop.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return Stopping() || static_cast<SmtpTransfer*>(self)->deadline_.hasExpired() ? 1 : 0;
    }
};

namespace {

// libcurl is opened with the first mail: a monitor that sends none never
// maps it, nor the TLS, Kerberos, LDAP and SSH libraries it brings along,
// nor pays for their start-up.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_setopt) multi_setopt;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_socket_action) multi_socket_action;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// Why the library could not start; empty while it has not failed.
QString curlError;

// Null when the library cannot be opened (or lacks a function): the mail
// fails as one whose library could not start.
const CurlApi* Curl()
{
    static const CurlApi* const api = []() -> const CurlApi* {
        LateLibrary lib("libcurl.so.4");
        static CurlApi a{};
        lib.find(a.global_init, "curl_global_init");
        lib.find(a.multi_init, "curl_multi_init");
        lib.find(a.multi_setopt, "curl_multi_setopt");
        lib.find(a.multi_add_handle, "curl_multi_add_handle");
        lib.find(a.multi_remove_handle, "curl_multi_remove_handle");
        lib.find(a.multi_socket_action, "curl_multi_socket_action");
        lib.find(a.multi_info_read, "curl_multi_info_read");
        lib.find(a.multi_cleanup, "curl_multi_cleanup");
        lib.find(a.easy_init, "curl_easy_init");
        lib.find(a.easy_setopt, "curl_easy_setopt");
        lib.find(a.easy_strerror, "curl_easy_strerror");
        lib.find(a.easy_cleanup, "curl_easy_cleanup");
        lib.find(a.slist_append, "curl_slist_append");
        lib.find(a.slist_free_all, "curl_slist_free_all");
        if (!lib.ok()) {
            curlError = QString::fromLocal8Bit(lib.error().c_str());
            return nullptr;
        }
        if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            curlError = QStringLiteral("curl_global_init failed");
            return nullptr;
        }
        return &a;
    }();
    return api;
}

CURLM* M(void* p) { return static_cast<CURLM*>(p); }
CURL* E(void* p) { return static_cast<CURL*>(p); }

// A notifier must not be deleted inside its own signal.
void retire(std::unique_ptr<QSocketNotifier>& n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n.release()->deleteLater();
}

}  // namespace

Failure FailureOf(int curlCode, const QString& lastReply)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: return Failure::Unreachable;
    case CURLE_LOGIN_DENIED: return Failure::Login;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return Failure::Secure;
    default: break;
    }
    // 530, 534 and 535 answer a login; other 4xx and 5xx refuse the mail.
    static const QRegularExpression login(QStringLiteral("^53[045]\\b"));
    static const QRegularExpression refusal(QStringLiteral("^[45]\\d\\d\\b"));
    if (login.match(lastReply).hasMatch())
        return Failure::Login;
    if (refusal.match(lastReply).hasMatch())
        return Failure::Refused;
    return Failure::Other;
}

QString ServerUrl(const Settings& s)
{
    QString host = s.server;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QString scheme = s.security == Security::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp");
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(s.port);
}

SmtpTransfer::SmtpTransfer(const Settings& s, const QString& password, const QString& to, const QByteArray& message,
                           const Limits& limits, Done done, QObject* parent)
    : QObject(parent), message_(message), errorBuffer_(CURL_ERROR_SIZE + 1, '\0'), deadline_(limits.totalMs),
      done_(std::move(done))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });

    const CurlApi* curl = Curl();
    if (curl) {
        multi_ = curl->multi_init();
        easy_ = curl->easy_init();
    }
    if (!multi_ || !easy_) {
        QTimer::singleShot(0, this, [this] {
            finish({false, QStringLiteral("the mail library could not start: %1").arg(curlError), {}});
        });
        return;
    }
    CURL* e = E(easy_);
    const QByteArray url = ServerUrl(s).toUtf8();
    curl->easy_setopt(e, CURLOPT_URL, url.constData());
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectMs));
    curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalMs));
    curl->easy_setopt(e, CURLOPT_USE_SSL,
                      static_cast<long>(s.security == Security::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    if (!s.caFile.isEmpty())
        curl->easy_setopt(e, CURLOPT_CAINFO, s.caFile.toLocal8Bit().constData());
    const QByteArray from = '<' + s.from.toUtf8() + '>';
    curl->easy_setopt(e, CURLOPT_MAIL_FROM, from.constData());
    const QByteArray rcpt = '<' + to.toUtf8() + '>';
    recipients_ = curl->slist_append(nullptr, rcpt.constData());
    curl->easy_setopt(e, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(recipients_));
    if (!s.user.isEmpty()) {
        curl->easy_setopt(e, CURLOPT_USERNAME, s.user.toUtf8().constData());
        curl->easy_setopt(e, CURLOPT_PASSWORD, password.toUtf8().constData());
    }
    curl->easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl->easy_setopt(e, CURLOPT_READFUNCTION, &SmtpTransfer::onRead);
    curl->easy_setopt(e, CURLOPT_READDATA, this);
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    // Only what the server says is kept; what we send (the login) never is.
    curl->easy_setopt(e, CURLOPT_DEBUGFUNCTION, &SmtpTransfer::onDebug);
    curl->easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl->easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl->easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Sockets::open);
    curl->easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    curl->easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Sockets::close);
    curl->easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Sockets::progress);
    curl->easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // The connection ends with the transfer, through this handle (whose QUIT
    // onDebug sees), not later in the multi handle's cleanup.
    curl->easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // A name lookup still running is left to its thread, not waited for.
    curl->easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);

    curl->multi_setopt(M(multi_), CURLMOPT_SOCKETFUNCTION, &SmtpTransfer::onSocket);
    curl->multi_setopt(M(multi_), CURLMOPT_SOCKETDATA, this);
    curl->multi_setopt(M(multi_), CURLMOPT_TIMERFUNCTION, &SmtpTransfer::onTimer);
    curl->multi_setopt(M(multi_), CURLMOPT_TIMERDATA, this);
    curl->multi_add_handle(M(multi_), e);  // asks for its first timeout through onTimer
}

SmtpTransfer::~SmtpTransfer()
{
    timer_.stop();
    // Removed in flight, libcurl ends the dialogue and waits for the
    // server's answer (a silent server: until the time limit); with the
    // connection cut first nothing is left to wait for.
    cutConnection();
    const CurlApi* curl = Curl();
    if (!curl)
        return;  // nothing of the library's was made
    if (multi_ && easy_)
        curl->multi_remove_handle(M(multi_), E(easy_));
    for (auto& [fd, w] : watches_) {
        retire(w->read);
        retire(w->write);
    }
    watches_.clear();
    if (easy_)
        curl->easy_cleanup(E(easy_));
    if (multi_)
        curl->multi_cleanup(M(multi_));
    curl->slist_free_all(static_cast<curl_slist*>(recipients_));
}

int SmtpTransfer::onSocket(void*, int fd, int what, void* self, void*)
{
    auto* t = static_cast<SmtpTransfer*>(self);
    auto& w = t->watches_[fd];
    if (!w)
        w = std::make_unique<Watch>();
    if (what == CURL_POLL_REMOVE) {
        retire(w->read);
        retire(w->write);
        t->watches_.erase(fd);
        return 0;
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w->read) {
        w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(w->read.get(), &QSocketNotifier::activated, t, [t, fd] { t->act(fd, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retire(w->read);
    }
    if (wantWrite && !w->write) {
        w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(w->write.get(), &QSocketNotifier::activated, t, [t, fd] { t->act(fd, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retire(w->write);
    }
    return 0;
}

int SmtpTransfer::onTimer(void*, long timeoutMs, void* self)
{
    auto* t = static_cast<SmtpTransfer*>(self);
    if (timeoutMs < 0)
        t->timer_.stop();
    else
        t->timer_.start(static_cast<int>(timeoutMs));  // 0: from the loop, not inside curl's call
    return 0;
}

size_t SmtpTransfer::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* t = static_cast<SmtpTransfer*>(self);
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size * count), t->message_.size() - t->sent_);
    memcpy(buffer, t->message_.constData() + t->sent_, static_cast<size_t>(n));
    t->sent_ += n;
    return static_cast<size_t>(n);
}

void SmtpTransfer::cutConnection()
{
    for (const int fd : sockets_)
        ::shutdown(fd, SHUT_RDWR);
}

int SmtpTransfer::onDebug(void*, int type, char* data, size_t size, void* self)
{
    auto* t = static_cast<SmtpTransfer*>(self);
    const QByteArray raw(data, static_cast<qsizetype>(size));
    if (type == CURLINFO_HEADER_OUT && raw.startsWith("QUIT")) {
        // libcurl would wait for the answer inside its call; the mail's fate
        // is known, so the connection goes now (QUIT is on its way still).
        t->quitSent_ = true;
        t->cutConnection();
        return 0;
    }
    if (type != CURLINFO_HEADER_IN || t->quitSent_)
        return 0;
    const QString line = OneLine(QString::fromUtf8(raw).trimmed());
    if (line.isEmpty())
        return 0;
    // "250-..." lines go on, "250 ..." ends a reply; keep the latest whole reply.
    if (t->replyEnded_)
        t->lastReply_.clear();
    constexpr qsizetype kLongest = 400;
    if (t->lastReply_.size() < kLongest)
        t->lastReply_ = (t->lastReply_.isEmpty() ? line : t->lastReply_ + u' ' + line).left(kLongest);
    t->replyEnded_ = !(line.size() > 3 && line[3] == u'-');
    return 0;
}

void SmtpTransfer::act(int fd, int mask)
{
    if (finished_)
        return;
    const CurlApi* curl = Curl();
    int running = 0;
    curl->multi_socket_action(M(multi_), fd, mask, &running);
    int left = 0;
    while (CURLMsg* msg = curl->multi_info_read(M(multi_), &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        const CURLcode rc = msg->data.result;
        Outcome o;
        o.ok = rc == CURLE_OK;
        o.serverAnswer = lastReply_;
        if (rc == CURLE_ABORTED_BY_CALLBACK && deadline_.hasExpired()) {
            o.error = QStringLiteral("no answer from the server within the transfer's time limit");
            o.failure = Failure::Unreachable;
        } else if (!o.ok) {
            const QString detail = QString::fromUtf8(errorBuffer_.constData()).trimmed();
            o.error = detail.isEmpty() ? QString::fromUtf8(curl->easy_strerror(rc)) : detail;
            o.failure = FailureOf(rc, lastReply_);
        }
        finish(o);
        return;
    }
}

void SmtpTransfer::finish(const Outcome& o)
{
    if (finished_)
        return;
    finished_ = true;
    timer_.stop();
    // The owner may delete us in `done`; let curl's call return first.
    QTimer::singleShot(0, this, [this, o] {
        if (done_)
            done_(o);
    });
}

}  // namespace ups::mail
