#include "platform/process.h"

#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ups::process {
namespace {

void silence(QProcess& p)
{
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& args)
{
    if (program.isEmpty())
        return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    silence(p);
    return p.startDetached();
}

WaitResult RunAndWait(const QString& program, const QStringList& args, int timeoutMs)
{
    if (program.isEmpty() || !QFileInfo(program).isFile())
        return WaitResult::NotStarted;
    // Started on its own, so a helper that overruns its wait keeps running
    // after we stop waiting, and even after the monitor has ended.
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    silence(p);
    qint64 pid = 0;
    if (!p.startDetached(&pid) || pid <= 0)
        return WaitResult::NotStarted;
#ifdef Q_OS_LINUX
    // A process descriptor can be waited on though the helper is not our child.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return errno == ESRCH ? WaitResult::Finished : WaitResult::TimedOut;
    const QDeadlineTimer deadline(timeoutMs);
    int ready = 0;
    do {
        pollfd pfd{fd, POLLIN, 0};
        ready = ::poll(&pfd, 1, static_cast<int>(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0 ? WaitResult::Finished : WaitResult::TimedOut;
#else
    return WaitResult::TimedOut;  // no way to wait on a detached helper here
#endif
}

}  // namespace ups::process
