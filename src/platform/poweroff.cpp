/*
 * Finds and uses a way to power off or hibernate: a shut.exe in the program folder is chosen
 * whenever it exists, otherwise logind's manager on the system bus is asked. Check and Request
 * share callLogind, which turns every reply or failure into an error string, and askCan, which
 * reads the Can answer. Results reach the caller through callbacks run on the event loop with
 * context as receiver, so a destroyed context silences them. Hibernation that logind will not do
 * is replaced by power-off, both when checking and when requesting.
 */
#include "platform/poweroff.h"

#include "platform/progdir.h"
#include "platform/trouble.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

namespace ups::poweroff {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kPolkitFix =
    QStringLiteral("allow it with polkit (the example rule 50-upsmonitor-poweroff.rules), or put a shut.exe in %1");

// Anything but Hibernate maps to PowerOff, so prefixing Can gives CanPowerOff or CanHibernate.
QString logindMethod(Action a)
{
    return a == Action::Hibernate ? QStringLiteral("Hibernate") : QStringLiteral("PowerOff");
}

// One call to logind's manager; `done` gets the reply or the error text.
void callLogind(const QString& method, const QVariantList& args, QObject* context,
                std::function<void(const QDBusMessage& reply, const QString& error)> done)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        // Deferred so that done runs after the caller returns, as a real reply would.
        QTimer::singleShot(0, context, [done, why] {
            done({}, QStringLiteral("no system bus (%1)").arg(why.isEmpty() ? QStringLiteral("not reachable") : why));
        });
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    msg.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, kRequestBoundMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [done, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply, including the timeout after kRequestBoundMs, yields a text naming the
        // method, the message and the error name; the reply is handed on either way.
        if (reply.type() == QDBusMessage::ErrorMessage)
            done(reply, QStringLiteral("logind %1: %2 (%3)").arg(method, reply.errorMessage(), reply.errorName()));
        else
            done(reply, QString());
    });
}

// Asks logind's Can<method>() and hands on the answer ("yes", "no",
// "challenge", "na") or, on an error, an empty answer and the reason.
void askCan(Action a, QObject* context, std::function<void(const QString& answer, const QString& error)> done)
{
    callLogind(QStringLiteral("Can") + logindMethod(a), {}, context,
               [done](const QDBusMessage& reply, const QString& error) {
                   // value(0) gives an empty answer when the reply carries no arguments.
                   done(error.isEmpty() ? reply.arguments().value(0).toString() : QString(), error);
               });
}

QString answerProblem(Action a, const QString& answer)
{
    const QString route = QStringLiteral("logind ") + logindMethod(a);
    // "challenge" means polkit would ask for authentication, which this program cannot supply.
    if (answer == QLatin1String("challenge"))
        return QStringLiteral("%1 needs a password this monitor cannot give: ").arg(route) +
               kPolkitFix.arg(ProgramFolder());
    if (answer == QLatin1String("na"))
        return QStringLiteral("%1 is not available on this machine").arg(route);
    // Any other answer, such as "no", reads as not allowed, e.g. "logind PowerOff is not allowed
    // (no): allow it with polkit ...".
    return QStringLiteral("%1 is not allowed (%2): ").arg(route, answer) + kPolkitFix.arg(ProgramFolder());
}

void checkLogind(Action a, QObject* context, std::function<void(const Readiness&)> done)
{
    askCan(a, context, [a, context, done](const QString& answer, const QString& error) {
        const QString route = QStringLiteral("logind ") + logindMethod(a);
        // A failed call is reported as it is; for Hibernate this check comes before the power-off
        // fallback, so a bus error is not retried as PowerOff.
        if (!error.isEmpty()) {
            done({false, route, error + QStringLiteral(": put a shut.exe in ") + ProgramFolder()});
            return;
        }
        if (answer == QLatin1String("yes")) {
            done({true, route, {}});
            return;
        }
        // A machine that cannot hibernate is powered off instead: say so,
        // and judge by whether that can be done.
        if (a == Action::Hibernate) {
            // Only Hibernate recurses, so this ends after one more call; a ready power-off keeps
            // its ready flag and route, and its problem text tells of the fallback.
            checkLogind(Action::PowerOff, context, [answer, done](Readiness r) {
                if (r.ready)
                    r.problem =
                        QStringLiteral("logind Hibernate answers \"%1\": the machine will be powered off instead")
                            .arg(answer);
                r.ready = r.ready;
                done(r);
            });
            return;
        }
        done({false, route, answerProblem(a, answer)});
    });
}

void requestLogind(Action a, QObject* context, std::function<void(const Outcome&)> done)
{
    const QString route = QStringLiteral("logind ") + logindMethod(a);
    // The single false is logind's interactive flag: no authentication prompt is asked for.
    callLogind(logindMethod(a), {QVariant(false)}, context, [route, done](const QDBusMessage&, const QString& error) {
        done({error.isEmpty(), route, error});
    });
}

void requestHelper(const QString& helper, const QString& key, QObject* context,
                   std::function<void(const Outcome&)> done)
{
    // A child, not a detached process, so that an early failure is seen.
    // Once it has started it must outlive this program, so it is never
    // destroyed (a destroyed QProcess kills its child): it stays listed here
    // until the process ends.
    static auto* kept = new std::vector<QProcess*>;  // never freed: no destructor at exit
    auto* p = new QProcess;
    kept->push_back(p);
    p->setProgram(helper);
    p->setArguments({key});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    // Shared by the three handlers below so that done runs at most once, whichever of start
    // failure, exit or bound comes first.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done, p](bool ok, const QString& failure) {
        if (*answered)
            return;
        *answered = true;
        done({ok, QStringLiteral("shut.exe"), failure});
        // Example: an exit with code 2 after one second reports "shut.exe ended with code 2" and
        // drops the object; the bound firing later does nothing.
        if (!ok && p->state() == QProcess::NotRunning) {
            kept->erase(std::remove(kept->begin(), kept->end(), p), kept->end());
            p->deleteLater();
        }
    };
    QObject::connect(p, &QProcess::errorOccurred, context, [p, answer](QProcess::ProcessError e) {
        // Other errors, such as a crash, are left to the finished handler.
        if (e == QProcess::FailedToStart)
            answer(false, QStringLiteral("shut.exe could not be started: %1").arg(p->errorString()));
    });
    QObject::connect(p, &QProcess::finished, context, [answer](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            answer(false, QStringLiteral("shut.exe crashed"));
        else if (code != 0)
            answer(false, QStringLiteral("shut.exe ended with code %1").arg(code));
        else
            answer(true, {});
    });
    // A helper still running when the bound passes counts as success.
    QTimer::singleShot(kRequestBoundMs, context, [answer] { answer(true, {}); });
    p->start();
}

}  // namespace

Action ActionFrom(const QString& configValue)
{
    // Example: " hibernate " gives Hibernate; an empty or any other value gives PowerOff.
    return configValue.trimmed().compare(QLatin1String("Hibernate"), Qt::CaseInsensitive) == 0 ? Action::Hibernate
                                                                                               : Action::PowerOff;
}

QString ActionName(Action a)
{
    return a == Action::Hibernate ? QStringLiteral("Hibernate") : QStringLiteral("PowerOff");
}

QString HelperPath() { return AppPath(QStringLiteral("\\shut.exe")); }

void Check(Action a, QObject* context, std::function<void(const Readiness&)> done)
{
    const QFileInfo helper(HelperPath());
    // An existing helper decides alone: if it is not an executable regular file the answer is not
    // ready, with no fallback to logind.
    if (helper.exists()) {
        Readiness r{helper.isFile() && helper.isExecutable(), QStringLiteral("shut.exe"), {}};
        if (!r.ready)
            r.problem = QStringLiteral("%1 is not an executable file (chmod +x it, or remove it to power off through "
                                       "logind)")
                            .arg(helper.filePath());
        QTimer::singleShot(0, context, [done, r] { done(r); });
        return;
    }
    checkLogind(a, context, std::move(done));
}

void Request(Action a, const QString& helperKey, QObject* context, std::function<void(const Outcome&)> done)
{
    // Only existence is checked here; executability is judged by Check.
    if (QFileInfo::exists(HelperPath())) {
        requestHelper(HelperPath(), helperKey, context, std::move(done));
        return;
    }
    if (a == Action::PowerOff) {
        requestLogind(a, context, std::move(done));
        return;
    }
    // Hibernation is requested only after CanHibernate says yes; any other answer or an error is
    // said through trouble and power-off is requested instead.
    askCan(a, context, [context, done](const QString& answer, const QString& error) {
        if (answer == QLatin1String("yes")) {
            requestLogind(Action::Hibernate, context, done);
            return;
        }
        trouble::Say(QStringLiteral("logind cannot hibernate this machine (%1): powering off instead")
                         .arg(error.isEmpty() ? answer : error));
        requestLogind(Action::PowerOff, context, done);
    });
}

}  // namespace ups::poweroff
