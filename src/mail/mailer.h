// The alert mails: requests from the event detector wait in a small ordered
// queue that does not depend on any window, go out about a second after the
// request, and are retried when the server fails. Failures are said on
// standard error with the server's answer, and to the person through a
// listener: once per kind of failure until a mail goes again.
#pragma once

#include "mail/settings.h"
#include "platform/current.h"
#include "mail/smtp.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace ups::mail {

constexpr int kQueueLimit = 16;
constexpr int kRequestDelayMs = 1000;
// Pauses before the second, third and fourth try; then the mail is given up.
constexpr std::array<int, 3> kRetryPausesMs{30 * 1000, 2 * 60 * 1000, 10 * 60 * 1000};
// Longest the exit waits for mails still queued.
constexpr int kExitWaitMs = 15000;

inline const char* const kSubject = "UPS Event!";

// Message `number` (1..7) of the Broadcast settings, when mail is enabled.
void Request(int number);

// The mail as it would go out: [Message] text `number` and the line that
// names this computer and the event's time.
QString BodyFor(int number, const QDateTime& when);
QByteArray Compose(const Settings& s, const QString& to, const QString& body, const QDateTime& when);

// One mail now, outside the queue, with the given settings and password
// (the dialog's "Send test mail"). `done` runs later unless `context` is gone.
void SendTest(const Settings& s, const QString& password, const QString& to, QObject* context,
              const std::function<void(const Outcome&)>& done);

// Why a mail did not go, in words for a person in the current language,
// with the server's own answer where it gave one.
QString FailureWords(const Outcome& o, const Settings& s);

// What the person hears of the queue's mails: a failure of a kind not told
// since mail last worked (`words` as FailureWords), a mail given up after
// `tries`, and the first mail that goes after a failure was told.
struct Report {
    enum Kind { Failed, GivenUp, Works } kind = Failed;
    QString words;
    int tries = 0;
};
// The mailer's news, for whoever listens (the shell).
class MailNews final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void report(const ups::mail::Report& r);
};
MailNews& News();
// The latest failure's words while the queue's mails fail; empty once one
// goes.
QString TroubleWords();

// Mails waiting or in flight.
int Waiting();
// Their message numbers, oldest (or in flight) first.
QList<int> Queued();

// At exit: every waiting mail is tried once more, at once, within `boundMs`
// in all; what is left then is given up and said so.
void FinishAtExit(int boundMs = kExitWaitMs);
// The shutdown sequence waits on no mail: drop what waits, say so.
void Abandon();

// Tests: shorter limits and pauses.
void SetTimingForTest(const Limits& limits, int requestDelayMs, const std::array<int, 3>& retryPausesMs);

// The mailer's state: the queue (made with the first request), its timing,
// and when the shutdown sequence stops mail. A new one has nothing queued;
// dropping it drops what waits, unsent and unsaid.
class MailerState : public Current<MailerState> {
public:
    MailerState();
    ~MailerState();
    struct Queue;
    Queue& queue() { return *queue_; }
    // Whether the desktop store is tried, when a test said (SetKeychainAllowed).
    std::optional<bool> keychainAllowed;

private:
    std::unique_ptr<Queue> queue_;
};

}  // namespace ups::mail
