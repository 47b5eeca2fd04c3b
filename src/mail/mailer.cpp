/*
 * Queues alert mails by message number and sends them one at a time over SMTP, retrying after
 * pauses; it also sends one-off test mails for the dialog. Request adds a number to the Engine's
 * queue. kick, fired by a timer, reads the settings and recipient afresh, composes the head mail,
 * loads the password when a user is set, and starts an SmtpTransfer. The outcome goes to sent or
 * failed, which either moves to the next mail or restarts the timer with a retry pause. The Engine
 * is created on first request and lives beside the timing and the stop deadline in MailerState's
 * Queue. FinishAtExit lets the queue run for a bounded time in a local event loop, and Abandon
 * drops it.
 */
#include "mail/mailer.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "config/settingstable.h"
#include "mail/message.h"
#include "mail/secret.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/trouble.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

namespace ups::mail {
namespace {

// Limits for each transfer, the delay before the first try after a request, and the three pauses
// between tries. SetTimingForTest replaces all of these.
struct Timing {
    Limits limits;
    int requestDelayMs = kRequestDelayMs;
    std::array<int, 3> pauses = kRetryPausesMs;
};
const Timing& timing();
void tell(const Report& r) { emit News().report(r); }

// Number 0 is the recipient and 1..7 the texts. They are read at each try, so edits made in the
// dialog reach mails already waiting.
QString messageText(int number)
{
    return ini::Read(PowerIniPath(), QStringLiteral("Message"), QStringLiteral("Set") + QString::number(number), {});
}

QString hostName()
{
    const QString h = QSysInfo::machineHostName();
    return h.isEmpty() ? QStringLiteral("localhost") : h;
}

// The right side of a Message-ID: the host name if it is a plain one.
QString idDomain()
{
    // Any character other than an ASCII letter, digit, '.' or '-' gives "localhost". For example,
    // "my_pc" fails on the underscore.
    QString h = hostName();
    for (QChar c : std::as_const(h))
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return QStringLiteral("localhost");
    return h;
}

QString footer(const QDateTime& when)
{
    const bool chinese = InChinese();
    // trimmed drops the trailing space when the zone has no abbreviation.
    const QString time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + when.timeZoneAbbreviation();
    return CaptionFor(CaptionWindow::Broadcast, QStringLiteral("MailFooter"), chinese).arg(hostName(), time.trimmed());
}

QString describe(const Outcome& o)
{
    // The server's answer is appended only when there is one and the error text does not already
    // contain it.
    if (o.serverAnswer.isEmpty() || o.error.contains(o.serverAnswer))
        return o.error;
    return QStringLiteral("%1 (server: %2)").arg(o.error, o.serverAnswer);
}

QString seconds(int ms)
{
    // Whole minutes of at least one show as minutes; anything else is rounded up to seconds. So
    // 120000 gives "2 min", 90000 gives "90 s" and 1500 gives "2 s".
    return ms % 60000 == 0 && ms >= 60000 ? QStringLiteral("%1 min").arg(ms / 60000)
                                          : QStringLiteral("%1 s").arg((ms + 999) / 1000);
}

// The head of the queue is the mail in hand. At most one transfer or password load runs at a time
// (busy).
class Engine : public QObject {
public:
    explicit Engine(QObject* parent) : QObject(parent)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { kick(); });
    }

    void request(int number)
    {
        // A full queue loses one mail first, so the queue never grows past kQueueLimit.
        if (queue_.size() >= kQueueLimit)
            makeRoomFor(number);
        queue_.append({number, clock::now(), 0});
        // The timer starts only when idle and not already running. Requests in quick succession
        // therefore share one delay, and a running retry pause is not cut short.
        if (!busy() && !timer_.isActive())
            timer_.start(timing().requestDelayMs);
    }

    int waiting() const { return static_cast<int>(queue_.size()); }
    QString troubleWords() const { return troubleWords_; }
    QList<int> queued() const
    {
        QList<int> n;
        for (const Item& i : queue_)
            n.append(i.number);
        return n;
    }

    void finishAtExit(int boundMs)
    {
        if (queue_.isEmpty())
            return;
        // Exit mode drops failed mails instead of retrying them, and start caps each transfer to
        // the time left. A transfer already running goes on and leads on through its outcome.
        exitMode_ = true;
        exitDeadline_ = QDeadlineTimer(boundMs);
        timer_.stop();
        QEventLoop loop;
        // The loop ends when kick finds the queue empty or when boundMs passes; whatever remains
        // is dropped by abandon.
        idle_ = [&loop] { loop.quit(); };
        QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
        if (!busy())
            QTimer::singleShot(0, this, [this] { kick(); });
        loop.exec();
        idle_ = nullptr;
        abandon(QStringLiteral("at exit"));
    }

    void abandon(const QString& why)
    {
        timer_.stop();
        // Bumping generation_ makes a password answer still on its way for the dropped mail be
        // ignored. Clearing loadingPassword_ makes busy false again.
        delete transfer_.data();
        loadingPassword_ = false;
        ++generation_;
        if (!queue_.isEmpty())
            trouble::Say(QStringLiteral("mail: %1 mail(s) not sent %2").arg(queue_.size()).arg(why));
        queue_.clear();
    }

private:
    struct Item {
        int number;
        QDateTime when;
        int failures;
    };

    bool busy() const { return transfer_ || loadingPassword_; }

    // The newest state is the one to mail: a full queue gives up its oldest
    // mail of the same message, else its oldest, never the one in flight.
    void makeRoomFor(int number)
    {
        // When busy, index 0 is in flight and is never taken. For example, with [3 in flight, 1,
        // 3, 5] and request 3, index 2 goes. With no match, the first one not in flight goes.
        const qsizetype first = busy() ? 1 : 0;
        qsizetype victim = first;
        for (qsizetype i = first; i < queue_.size(); ++i) {
            if (queue_[i].number == number) {
                victim = i;
                break;
            }
        }
        const Item gone = queue_.takeAt(victim);
        trouble::Say(QStringLiteral("mail: message %1 of %2 dropped for message %3: %4 mails are already waiting")
                         .arg(gone.number)
                         .arg(gone.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                         .arg(number)
                         .arg(kQueueLimit));
    }

    void kick()
    {
        if (Stopping())
            return;  // the shutdown sequence runs: what waits is dropped at its exit
        if (busy() || queue_.isEmpty()) {
            // An empty queue ends finishAtExit's loop, through idle_.
            if (queue_.isEmpty() && idle_)
                idle_();
            return;
        }
        const Item head = queue_.first();
        // Settings are read again for each try, so a fix made in the dialog applies to the next
        // retry. settings_ keeps them for FailureWords.
        const Settings s = ReadSettings();
        settings_ = s;
        const QString to = messageText(0).trimmed();
        const QString problem = Problem(s, to);
        if (!problem.isEmpty()) {
            // Bad settings count as a failure, with the same retries and reports as a failed
            // transfer.
            failed({false, problem, {}, Failure::Settings});
            return;
        }
        // The body keeps the request's time (head.when); the mail is dated at this try.
        const QByteArray message = Compose(s, to, BodyFor(head.number, head.when), clock::now());
        if (s.user.isEmpty()) {
            start(s, {}, to, message);
            return;
        }
        loadingPassword_ = true;
        const int gen = generation_;
        LoadPassword(this, [this, gen, s, to, message](const std::optional<QString>& pw, const QString& error) {
            if (gen != generation_)
                return;
            loadingPassword_ = false;
            if (!pw) {
                failed({false,
                        error.isEmpty() ? QStringLiteral("no password is stored for user %1").arg(s.user) : error,
                        {},
                        Failure::NoPassword});
                return;
            }
            start(s, *pw, to, message);
        });
    }

    void start(const Settings& s, const QString& password, const QString& to, const QByteArray& message)
    {
        Limits limits = timing().limits;
        if (exitMode_) {
            // At least 1 ms, so a deadline already passed still gives a positive limit.
            const int left = static_cast<int>(std::max<qint64>(exitDeadline_.remainingTime(), 1));
            limits.connectMs = std::min(limits.connectMs, left);
            limits.totalMs = std::min(limits.totalMs, left);
        }
        transfer_ = new SmtpTransfer(
            s, password, to, message, limits,
            [this](const Outcome& o) {
                // deleteLater rather than delete, because this callback is called by the transfer
                // itself.
                if (transfer_)
                    transfer_->deleteLater();
                transfer_ = nullptr;
                // The head stays queued with its failure count unchanged; kick does nothing while
                // Stopping.
                if (!o.ok && Stopping())
                    return;  // stopped for the shutdown sequence: still waiting, no failure
                if (o.ok)
                    sent();
                else
                    failed(o);
            },
            this);
    }

    void sent()
    {
        const Item head = queue_.takeFirst();
        if (head.failures > 0)
            trouble::Say(QStringLiteral("mail: message %1 sent on try %2").arg(head.number).arg(head.failures + 1));
        // A non-empty told_ means a failure was reported since the last sent mail, so recovery is
        // reported once and the failure memory is cleared.
        if (!told_.isEmpty()) {
            told_.clear();
            troubleWords_.clear();
            tell({Report::Works, {}, 0});
        }
        next();
    }

    void failed(const Outcome& o)
    {
        Item& head = queue_.first();
        ++head.failures;
        const QString what = QStringLiteral("mail: message %1 not sent: %2").arg(head.number).arg(describe(o));
        if (exitMode_) {
            trouble::Say(what + QStringLiteral("; the monitor is ending, not tried again"));
            queue_.removeFirst();
            next();
            return;
        }
        troubleWords_ = FailureWords(o, settings_);
        // Each kind of failure is reported once until a mail goes again; troubleWords_ still
        // follows the latest failure.
        if (!told_.contains(static_cast<int>(o.failure))) {
            told_.insert(static_cast<int>(o.failure));
            tell({Report::Failed, troubleWords_, 0});
        }
        // With three pauses, failures 1 to 3 wait pauses[0] to pauses[2], and the fourth failure
        // gives up: four tries in all.
        if (head.failures > static_cast<int>(timing().pauses.size())) {
            trouble::Say(what + QStringLiteral("; given up after %1 tries").arg(head.failures));
            const int tries = head.failures;
            queue_.removeFirst();
            if (!told_.contains(kGivenUp)) {
                told_.insert(kGivenUp);
                tell({Report::GivenUp, troubleWords_, tries});
            }
            next();
        } else {
            const int pause = timing().pauses[static_cast<size_t>(head.failures - 1)];
            trouble::Say(what + QStringLiteral("; next try in %1").arg(seconds(pause)));
            timer_.start(pause);
        }
    }

    // The next mail goes at once: its request's delay has long passed.
    void next()
    {
        QTimer::singleShot(0, this, [this] { kick(); });
    }

    QList<Item> queue_;
    QTimer timer_;
    QPointer<SmtpTransfer> transfer_;
    bool loadingPassword_ = false;
    int generation_ = 0;  // a password answer for an abandoned mail is ignored
    bool exitMode_ = false;
    QDeadlineTimer exitDeadline_;
    Settings settings_;  // those of the mail in hand
    // Kinds of failure told since a mail last went (Failure values, and
    // kGivenUp), and the latest failure's words.
    static constexpr int kGivenUp = -1;
    QSet<int> told_;
    QString troubleWords_;
    // Set only while finishAtExit waits.
    std::function<void()> idle_;
};

}  // namespace

struct MailerState::Queue {
    Timing timing;
    // Forever never expires, so Stopping stays false until SetStopFrom sets a deadline.
    QDeadlineTimer stopFrom{QDeadlineTimer::Forever};
    QPointer<Engine> engine;
};

namespace {

MailerState::Queue& S() { return MailerState::get().queue(); }
const Timing& timing() { return S().timing; }

Engine& theEngine()
{
    // Also owned by the application, so it goes before Qt does.
    QPointer<Engine>& engine = S().engine;
    if (!engine)
        engine = new Engine(QCoreApplication::instance());
    return *engine;
}

// Does not create the Engine, so the queries and exit calls below do nothing before the first
// request.
Engine* engineIfAny() { return S().engine.data(); }

}  // namespace

MailerState::MailerState() : queue_(std::make_unique<Queue>()) { }
// The QPointer is null if the application already deleted the Engine, and deleting null does
// nothing.
MailerState::~MailerState() { delete queue_->engine.data(); }

void SetStopFrom(QDeadlineTimer when) { S().stopFrom = when; }
bool Stopping() { return S().stopFrom.hasExpired(); }

QString BodyFor(int number, const QDateTime& when)
{
    return messageText(number) + QStringLiteral("\n\n") + footer(when) + u'\n';
}

QByteArray Compose(const Settings& s, const QString& to, const QString& body, const QDateTime& when)
{
    Message m;
    m.from = s.from;
    m.to = to;
    m.subject = QString::fromLatin1(kSubject);
    m.body = body;
    m.date = when;
    m.messageIdDomain = idDomain();
    return Render(m);
}

void Request(int number)
{
    // Number 0 is the recipient, not a text, so only 1..7 are mailed.
    if (!CurrentSettings().EmailEnabled || number < 1 || number > 7)
        return;
    theEngine().request(number);
}

void SendTest(const Settings& s, const QString& password, const QString& to, QObject* context,
              const std::function<void(const Outcome&)>& done)
{
    const QString problem = Problem(s, to);
    if (!problem.isEmpty()) {
        // A settings problem is reported through a zero timer, so done is always called later, as
        // with a real transfer.
        QTimer::singleShot(0, context, [done, problem] { done({false, problem, {}, Failure::Settings}); });
        return;
    }
    const bool chinese = InChinese();
    const QDateTime now = clock::now();
    const QString body = CaptionFor(CaptionWindow::Broadcast, QStringLiteral("TestMailBody"), chinese) +
                         QStringLiteral("\n\n") + footer(now) + u'\n';
    // The transfer lives as long as the caller's window, and no longer.
    auto* holder = new QObject(context);
    // The test mail does not use the queue, and does not report or retry. Deleting the caller's
    // context deletes holder and the transfer, so done is not called after that.
    new SmtpTransfer(
        s, password, to, Compose(s, to, body, now), timing().limits,
        [holder, done](const Outcome& o) {
            holder->deleteLater();
            done(o);
        },
        holder);
}

QString FailureWords(const Outcome& o, const Settings& s)
{
    struct Row {
        Failure failure;
        const char* caption;
    };
    static constexpr Row kRows[] = {
        {Failure::Settings, "WhySettings"},
        {Failure::NoPassword, "WhyNoPassword"},
        {Failure::Unreachable, "WhyUnreachable"},
        {Failure::Secure, "WhySecure"},
        {Failure::Login, "WhyLogin"},
        {Failure::Refused, "WhyRefused"},
    };
    const bool chinese = InChinese();
    const char* caption = "WhyOther";
    // Failures with no row keep "WhyOther".
    for (const Row& r : kRows)
        if (r.failure == o.failure)
            caption = r.caption;
    // The one setting the dialog's boxes cannot refuse by themselves.
    if (o.failure == Failure::Settings && s.security == Security::None && !LocalHost(s.server))
        caption = "WhyPlainRemote";
    const QString server = ServerUrl(s).section(QStringLiteral("://"), 1);
    QString words = CaptionFor(CaptionWindow::Broadcast, QLatin1String(caption), chinese);
    if (words.contains(QLatin1String("%1")))
        words = words.arg(o.failure == Failure::NoPassword ? s.user : server);
    // The server's own words stay as it gave them.
    if (!o.serverAnswer.isEmpty())
        words += CaptionFor(CaptionWindow::Broadcast, QStringLiteral("ServerSaid"), chinese).arg(o.serverAnswer);
    return words;
}

MailNews& News()
{
    // Built on first use and shared by every caller.
    static MailNews news;
    return news;
}

QString TroubleWords()
{
    Engine* engine = engineIfAny();
    return engine ? engine->troubleWords() : QString();
}

int Waiting()
{
    Engine* engine = engineIfAny();
    return engine ? engine->waiting() : 0;
}

QList<int> Queued()
{
    Engine* engine = engineIfAny();
    return engine ? engine->queued() : QList<int>();
}

void FinishAtExit(int boundMs)
{
    if (Engine* engine = engineIfAny())
        engine->finishAtExit(boundMs);
}

void Abandon()
{
    if (Engine* engine = engineIfAny())
        engine->abandon(QStringLiteral("because the shutdown sequence does not wait for mail"));
}

void SetTimingForTest(const Limits& limits, int requestDelayMs, const std::array<int, 3>& retryPausesMs)
{
    // A running Engine picks the new values up at its next use, since timing() is read each time.
    S().timing = {limits, requestDelayMs, retryPausesMs};
}

}  // namespace ups::mail
