/*
 * Stores and loads passwords per slot, preferring the desktop secret store through QtKeychain and
 * falling back to a private file in the program folder. The store is tried when a test has allowed
 * it or, without a test setting, when a session bus is found. Each store job is raced against
 * kKeychainWaitMs by runJob; an error or a timeout drops to the file. Every answer reaches `done`
 * later through the event loop, and none once `context` is destroyed.
 */
#include "mail/secret.h"

#include "mail/mailer.h"
#include "platform/privatefile.h"
#include "platform/progdir.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace ups::mail {
namespace {

const QString kService = QStringLiteral("upsmonitor");

bool sessionBus()
{
    // A session bus counts as present when its address variable is set or the runtime folder holds
    // a bus socket.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

// Runs `job`; `done(ok, error)` once: when it finishes or when the store
// has not answered in time, whichever comes first.
void runJob(QKeychain::Job* job, QObject* context, const std::function<void(QKeychain::Job*, bool timedOut)>& done)
{
    // The shared flag lets only the first of the finished signal and the timer reach `done`; the
    // later one is ignored. Both are tied to `context`, so neither fires once it is gone.
    auto once = std::make_shared<bool>(false);
    auto fire = [once, done](QKeychain::Job* j, bool timedOut) {
        if (*once)
            return;
        *once = true;
        done(j, timedOut);
    };
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context, [fire](QKeychain::Job* j) { fire(j, false); });
    // On timeout the job pointer is null, so callbacks must test timedOut before touching it.
    QTimer::singleShot(kKeychainWaitMs, context, [fire] { fire(nullptr, true); });
    job->start();
}

bool writeFile(const QString& path, const QString& password, QString* error)
{
    // An empty password means removal, which counts as success even when no file existed.
    if (password.isEmpty()) {
        QFile::remove(path);
        return true;
    }
    return WritePrivateFile(path, password.toUtf8(), error);
}

}  // namespace

const SecretSlot kMailSecret{QStringLiteral("mail password"), QStringLiteral("\\mail.secret")};
const SecretSlot kRemoteSecret{QStringLiteral("remote password"), QStringLiteral("\\remote.secret")};

QString SecretFilePath(const SecretSlot& slot) { return AppPath(slot.fileName); }
QString SecretFilePath() { return SecretFilePath(kMailSecret); }

void SetKeychainAllowed(bool allowed) { MailerState::get().keychainAllowed = allowed; }
// A test's setting wins; otherwise the store is tried only when a session bus is found.
bool KeychainAllowed() { return MailerState::get().keychainAllowed.value_or(sessionBus()); }

void StorePassword(const QString& password, QObject* context, const std::function<void(const SecretSaved&)>& done)
{
    StorePassword(kMailSecret, password, context, done);
}

void LoadPassword(QObject* context, const std::function<void(const std::optional<QString>&, const QString&)>& done)
{
    LoadPassword(kMailSecret, context, done);
}

void StorePassword(const SecretSlot& slot, const QString& password, QObject* context,
                   const std::function<void(const SecretSaved&)>& done)
{
    QPointer<QObject> guard(context);
    const QString path = SecretFilePath(slot);
    // The file path: writes or removes the file and reports File or Nowhere; on failure the error
    // carries the file's reason.
    auto toFile = [password, done, guard, path](const QString& keychainError) {
        QString error;
        SecretSaved r;
        if (writeFile(path, password, &error)) {
            r.place = password.isEmpty() ? SecretPlace::Nowhere : SecretPlace::File;
        } else {
            r.error = keychainError.isEmpty() ? error : keychainError + QStringLiteral("; ") + error;
        }
        // Even this path answers through the event loop, so `done` never runs before StorePassword
        // returns.
        if (guard)
            QTimer::singleShot(0, guard.data(), [done, r] { done(r); });
    };
    if (!KeychainAllowed()) {
        toFile({});
        return;
    }
    QKeychain::Job* job = nullptr;
    // An empty password deletes the store's entry instead of writing one.
    if (password.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kService);
    } else {
        auto* w = new QKeychain::WritePasswordJob(kService);
        w->setTextData(password);
        job = w;
    }
    job->setKey(slot.key);
    // The library's own fallback is off, so the only fallback is the file handled in the callback.
    job->setInsecureFallback(false);
    runJob(job, context, [password, done, toFile, path](QKeychain::Job* j, bool timedOut) {
        // Deleting an entry that does not exist still counts as success; any other error or a
        // timeout goes to the file.
        const bool ok = !timedOut && (j->error() == QKeychain::NoError ||
                                      (password.isEmpty() && j->error() == QKeychain::EntryNotFound));
        if (!ok) {
            toFile({});
            return;
        }
        // No second copy in the clear once the store holds it.
        QFile::remove(path);
        done({password.isEmpty() ? SecretPlace::Nowhere : SecretPlace::Keychain, {}});
    });
}

void LoadPassword(const SecretSlot& slot, QObject* context,
                  const std::function<void(const std::optional<QString>&, const QString&)>& done)
{
    QPointer<QObject> guard(context);
    const QString path = SecretFilePath(slot);
    auto fromFile = [done, guard, path] {
        QString error;
        const std::optional<QByteArray> bytes = ReadPrivateFile(path, &error);
        std::optional<QString> pw;
        if (bytes) {
            QByteArray text = *bytes;
            // A file written by hand (echo ... > mail.secret) ends in a line break.
            if (text.endsWith('\n'))
                text.chop(text.endsWith("\r\n") ? 2 : 1);
            pw = QString::fromUtf8(text);
        }
        if (!error.isEmpty())
            error = path + QStringLiteral(": ") + error;
        if (guard)
            QTimer::singleShot(0, guard.data(), [done, pw, error] { done(pw, error); });
    };
    if (!KeychainAllowed()) {
        fromFile();
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(slot.key);
    job->setInsecureFallback(false);
    runJob(job, context, [done, fromFile](QKeychain::Job* j, bool timedOut) {
        // Any store error, an absent entry included, or a timeout reads the file, so a password
        // kept there is found even when a store runs.
        if (!timedOut && j->error() == QKeychain::NoError) {
            done(static_cast<QKeychain::ReadPasswordJob*>(j)->textData(), {});
            return;
        }
        fromFile();
    });
}

}  // namespace ups::mail
