/*
 * Looks up network users in the users file and checks their passwords. readEntry reads the whole
 * file again on each call, raises or clears the trouble note about it, and returns the first
 * section whose bracketed name equals the user. Authenticate refuses an empty user and a user
 * without a non-empty password, then compares the stored and given passwords through SameSecret.
 * CheckUsersFile makes the same read once at start-up, so a refused file is reported before anyone
 * tries to log in.
 */
#include "net/users.h"

#include "net/words.h"
#include "platform/privatefile.h"
#include "platform/progdir.h"
#include "platform/trouble.h"

#include <QCryptographicHash>

namespace ups::net {
namespace {

// Trouble key: raised when the file cannot be used, and cleared by every read that succeeds.
const QString kTrouble = QStringLiteral("network-users");

struct Entry {
    QString password;
    bool havePassword = false;
    Rights rights;
};

// The entry of `user`, read afresh so an edit counts without a restart.
std::optional<Entry> readEntry(const QString& user)
{
    const QString path = UsersPath();
    QString why;
    const std::optional<QByteArray> content = ReadPrivateFile(path, &why);
    if (!content) {
        // A failed read with no reason, which CheckUsersFile reports as a missing file, raises
        // nothing here; the lookup simply finds no one.
        if (!why.isEmpty())
            trouble::Raise(kTrouble, QStringLiteral("%1: not used, no one may log in: %2").arg(path, why));
        return std::nullopt;
    }
    trouble::Clear(kTrouble, QStringLiteral("%1: in use").arg(path));

    // found is set at the user's header; inside stays true only until the next header.
    std::optional<Entry> found;
    bool inside = false;
    const QList<QByteArray> lines = content->split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // Only the user's first section is read: the next header ends the search, so a later
            // section with the same name is ignored.
            if (found && inside)
                break;
            // The name is compared exactly after trimming, so "[ ups ]" matches the user "ups" but
            // "[UPS]" does not.
            inside = QString::fromUtf8(line.mid(1, line.size() - 2)).trimmed() == user;
            if (inside)
                found = Entry{};
            continue;
        }
        if (!inside)
            continue;
        // "key = value" and "key value" both read as key, value.
        const qsizetype eq = line.indexOf('=');
        // Only the first '=' is replaced, so "password = a=b" becomes "password   a=b" and the
        // value keeps its own '='.
        if (eq > 0)
            line = line.left(eq) + ' ' + line.mid(eq + 1);
        const std::optional<QStringList> w = SplitWords(line);
        // A key with no value is skipped.
        if (!w || w->size() < 2)
            continue;
        const QString key = w->at(0).toLower();
        if (key == QLatin1String("instcmds")) {
            // One or more names a line, as many lines as wanted.
            for (const QString& word : w->mid(1))
                for (const QString& name : word.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    // "instcmds = all, beeper.toggle" sets allCommands and also adds
                    // "beeper.toggle"; the names are stored in lower case to match
                    // Rights::mayCommand.
                    if (name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
                        found->rights.allCommands = true;
                    else
                        found->rights.commands.append(name.toLower());
                }
            continue;
        }
        // Every other key needs exactly one value; a line that splits into three or more words is
        // skipped.
        if (w->size() != 2)
            continue;
        const QString value = w->at(1);
        if (key == QLatin1String("password")) {
            found->password = value;
            found->havePassword = true;
        } else if (key == QLatin1String("upsmon")) {
            const QString mode = value.toLower();
            // Primary also grants login. An unknown mode leaves the rights unchanged.
            if (mode == QLatin1String("primary") || mode == QLatin1String("master"))
                found->rights.login = found->rights.primary = true;
            else if (mode == QLatin1String("secondary") || mode == QLatin1String("slave"))
                found->rights.login = true;
        }
    }
    return found;
}

}  // namespace

QString UsersPath() { return AppPath(QStringLiteral("\\upsmonitor.users")); }

bool SameSecret(const QString& a, const QString& b)
{
    // Digests of equal length, compared in full.
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    // The differences are ORed over every byte. Both SHA-256 digests are 32 bytes long, so the
    // loop always runs to the end and never stops at the first mismatch.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

std::optional<Rights> Authenticate(const QString& user, const QString& password)
{
    // An empty user is refused before the file is read.
    if (user.isEmpty())
        return std::nullopt;
    const std::optional<Entry> e = readEntry(user);
    // A user without a password cannot log in at all.
    if (!e || !e->havePassword || e->password.isEmpty())
        return std::nullopt;
    if (!SameSecret(e->password, password))
        return std::nullopt;
    return e->rights;
}

}  // namespace ups::net

namespace ups::net {
void CheckUsersFile()
{
    QString why;
    // A read that fails with no reason is reported as missing. Otherwise readEntry runs with an
    // empty name only to raise or clear the trouble note, and its result is dropped.
    if (!ReadPrivateFile(UsersPath(), &why) && why.isEmpty())
        trouble::Say(
            QStringLiteral("%1: missing: network clients may read the UPS, but none may log in").arg(UsersPath()));
    else
        readEntry(QString());
}
}  // namespace ups::net
