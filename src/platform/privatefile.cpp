/*
 * Writes and reads small secret files with POSIX calls on descriptors, so that mode, ownership and
 * link checks apply to the file actually used. Writing goes through a sibling path ending in .new
 * that is renamed over the target; reading refuses what the header lists and caps the size at
 * kMaxBytes.
 */
#include "platform/privatefile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ups {
namespace {

constexpr qint64 kMaxBytes = 64 * 1024;

QString errnoText() { return QString::fromLocal8Bit(strerror(errno)); }

}  // namespace

bool WritePrivateFile(const QString& path, const QByteArray& content, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = errnoText();
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;  // the umask may only narrow it, but be sure
    qsizetype done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, ending the loop rather than spinning.
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // The error text is taken before close, which may change errno; a failed rename below has its
    // errno read afresh.
    const QString why = ok ? QString() : errnoText();
    ::close(fd);
    if (ok && ::rename(temp.constData(), target.constData()) == 0)
        return true;
    if (error)
        *error = why.isEmpty() ? errnoText() : why;
    ::unlink(temp.constData());
    return false;
}

std::optional<QByteArray> ReadPrivateFile(const QString& path, QString* error)
{
    if (error)
        error->clear();
    // Never through a link: whoever may make one could point the monitor at a
    // file of their choosing. What is checked is the file opened, not a name
    // that may change in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // ELOOP is what O_NOFOLLOW gives for a link; ENOENT leaves error empty, which is how a missing
    // file is told apart.
    if (fd < 0) {
        if (error && errno == ELOOP)
            *error = QStringLiteral("a symbolic link, not followed: put the file itself there");
        else if (error && errno != ENOENT)
            *error = errnoText();
        return std::nullopt;
    }
    struct stat st { };
    QString why;
    if (::fstat(fd, &st) != 0)
        why = errnoText();
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("owned by user %1, not by the monitor's user %2")
                  .arg(static_cast<qulonglong>(st.st_uid))
                  .arg(static_cast<qulonglong>(::geteuid()));
    else if ((st.st_mode & 077) != 0)
        why = QStringLiteral("others can read it (chmod 600 it, then change the secret it holds)");
    else if (st.st_size > kMaxBytes)
        why = QStringLiteral("too large");
    QByteArray out;
    if (why.isEmpty()) {
        out.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(out.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // A file that shrank after fstat comes back as far as it was read.
        out.truncate(got);
    }
    ::close(fd);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return out;
}

}  // namespace ups
