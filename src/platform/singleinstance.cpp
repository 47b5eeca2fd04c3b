#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ups {
namespace {

QString folderTag(const QString& programFolder)
{
    const QString canon = QFileInfo(programFolder).canonicalFilePath();
    const QString key = canon.isEmpty() ? QDir::cleanPath(programFolder) : canon;
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

}  // namespace

#ifdef Q_OS_UNIX
namespace {

// A directory that only this user can write: the runtime dir when the session
// has one, else a private folder under /tmp that we check before trusting.
QString privateLockDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    struct stat st { };
    if (!xdg.isEmpty() && ::stat(xdg.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0077) == 0)
        return QString::fromLocal8Bit(xdg);
    const QByteArray dir = QByteArray("/tmp/upsmonitor-") + QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return QString::fromLocal8Bit(dir);
}

// Opens and locks `path`: 1 locked, 0 held by another live copy, -1 the file
// cannot be opened. A read-only descriptor suffices for flock, so another
// user of the same folder still meets the lock.
int lockFile(const QByteArray& path, mode_t mode)
{
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    return 1;  // fd stays open: the lock lives exactly as long as we do
}

}  // namespace

bool AcquireInstanceLock(const QString& programFolder)
{
    // The folder itself is the one thing every copy of it agrees on, whatever
    // its environment says; the runtime folder is only the fallback for a
    // program folder that cannot be written.
    const int inFolder =
        lockFile(QFile::encodeName(QDir(programFolder).filePath(QString::fromLatin1(kLockName))), 0644);
    if (inFolder >= 0)
        return inFolder == 1;
    const QString dir = privateLockDir();
    if (dir.isEmpty())
        return true;  // nowhere safe to lock: run rather than refuse to protect
    const int inRuntime = lockFile(QFile::encodeName(dir + QStringLiteral("/upsmonitor-") + folderTag(programFolder) +
                                                     QStringLiteral(".lock")),
                                   0600);
    return inRuntime != 0;
}

namespace {

QString doorPath(const QString& programFolder)
{
    const QString dir = privateLockDir();
    return dir.isEmpty() ? QString()
                         : dir + QStringLiteral("/upsmonitor-") + folderTag(programFolder) + QStringLiteral(".door");
}

}  // namespace
#else
namespace {

QString doorPath(const QString& programFolder) { return QStringLiteral("upsmonitor-") + folderTag(programFolder); }

}  // namespace

bool AcquireInstanceLock(const QString& programFolder)
{
    static QLockFile* lock = nullptr;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                         QStringLiteral("/upsmonitor-") + folderTag(programFolder) + QStringLiteral(".lock");
    lock = new QLockFile(path);
    lock->setStaleLockTime(0);
    return lock->tryLock(0);
}
#endif

namespace {

const QByteArray kShowAsk = "show\n";
const QByteArray kShowSaid = "shown\n";

}  // namespace

InstanceDoor::InstanceDoor(const QString& programFolder, std::function<void()> onShow)
    : server_(new QLocalServer(this)), onShow_(std::move(onShow))
{
    const QString path = doorPath(programFolder);
    if (path.isEmpty())
        return;
    // Whoever holds the lock owns the door: one left by a copy that died is
    // stale.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                // Anything but the one question is not answered.
                if (s->bytesAvailable() < kShowAsk.size())
                    return;
                if (s->read(kShowAsk.size()) == kShowAsk) {
                    onShow_();
                    s->write(kShowSaid);
                    s->flush();
                }
                s->disconnectFromServer();
            });
        }
    });
}

InstanceDoor::~InstanceDoor()
{
    if (server_->isListening())
        server_->close();
}

bool InstanceDoor::open() const { return server_->isListening(); }

bool AskRunningCopyToShow(const QString& programFolder, int timeoutMs)
{
    const QString path = doorPath(programFolder);
    if (path.isEmpty())
        return false;
    // What the handlers write outlives the socket, whose end may still
    // signal.
    bool shown = false;
    QByteArray said;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QLocalSocket socket;
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::connected, &socket, [&] { socket.write(kShowAsk); });
    QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&] {
        said += socket.readAll();
        if (said.startsWith(kShowSaid)) {
            shown = true;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    socket.connectToServer(path);
    if (socket.state() != QLocalSocket::UnconnectedState)
        loop.exec();
    return shown;
}

}  // namespace ups
