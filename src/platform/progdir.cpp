#include "platform/progdir.h"

#include "platform/trouble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace ups {
namespace {
QString overrideDir;

// The executable's folder as the bytes the file system holds.
QByteArray nativeProgramFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf))
        return QFile::encodeName(QCoreApplication::applicationDirPath());
    const QByteArray exe(buf, n);
    const qsizetype slash = exe.lastIndexOf('/');
    return slash > 0 ? exe.left(slash) : QByteArray("/");
}
}  // namespace

QString ReachableFolder(const QByteArray& native)
{
    const QString name = QFile::decodeName(native);
    if (QFile::encodeName(name) == native)
        return name;
    static QHash<QByteArray, QString> held;  // the descriptors live as long as the process
    if (const auto it = held.constFind(native); it != held.constEnd())
        return *it;
    const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        trouble::Say(QStringLiteral("the program folder %1 has a name that is not valid UTF-8 and cannot be "
                                    "opened: its files are not found; rename the folder")
                         .arg(name));
        return name;
    }
    const QString via = QStringLiteral("/proc/self/fd/%1").arg(fd);
    trouble::Say(QStringLiteral("the program folder %1 has a name that is not valid UTF-8: reached as %2")
                     .arg(name, via));
    held.insert(native, via);
    return via;
}

QString ProgramFolder()
{
    if (!overrideDir.isEmpty())
        return overrideDir;
    if (QCoreApplication::instance()) {
        static const QString folder = ReachableFolder(nativeProgramFolder());
        return folder;
    }
    return QDir::currentPath();
}

void SetProgramFolder(const QString& dir) { overrideDir = dir; }

QString ResolveNoCase(const QString& base, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = base;
    bool exists = true;
    for (const QString& part : parts) {
        QString next = cur + QLatin1Char('/') + part;
        if (exists && !QFileInfo::exists(next)) {
            QDir d(cur);
            const QStringList entries =
                d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QString match;
            for (const QString& e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    match = e;
                    break;
                }
            }
            if (!match.isEmpty())
                next = cur + QLatin1Char('/') + match;
            else
                exists = false;
        }
        cur = next;
    }
    return cur;
}

QString AppPath(const QString& backslashName) { return ResolveNoCase(ProgramFolder(), backslashName); }

}  // namespace ups
