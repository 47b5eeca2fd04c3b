/*
 * Starts helper programs detached, with their standard streams on the null device, and with
 * StartAndWatch reports whether one ended within a bound. On Linux a process descriptor from
 * pidfd_open is watched by a HelperWatch owned by the context; elsewhere the result is always
 * TimedOut. Results are posted to the event loop against context, never delivered before the call
 * returns.
 */
#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#ifdef Q_OS_LINUX
#include <cerrno>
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

#ifdef Q_OS_LINUX
// Owns a helper's process descriptor, its notifier and the bound: whichever
// fires first answers once and the watch goes away. Going with its context
// answers nothing.
class HelperWatch final : public QObject {
public:
    HelperWatch(int fd, int timeoutMs, QObject* context, std::function<void(WaitResult)> done)
        : QObject(context), fd_(fd), done_(std::move(done))
    {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { finish(WaitResult::Finished); });
        bound_.setSingleShot(true);
        connect(&bound_, &QTimer::timeout, this, [this] { finish(WaitResult::TimedOut); });
        bound_.start(timeoutMs);
    }
    ~HelperWatch() override
    {
        // The notifier goes before the descriptor it watches is closed.
        notifier_.reset();
        ::close(fd_);
    }

private:
    void finish(WaitResult r)
    {
        notifier_->setEnabled(false);
        bound_.stop();
        // done_ is moved out and cleared first, so whichever of notifier and timer fires later, or
        // a second activation, finds nothing to call.
        const std::function<void(WaitResult)> done = std::move(done_);
        done_ = nullptr;
        // Deleted later, so the object still exists while done runs from its own signal.
        deleteLater();
        if (done)
            done(r);
    }
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer bound_;
    std::function<void(WaitResult)> done_;
};
#endif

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

void StartAndWatch(const QString& program, const QStringList& args, int timeoutMs, QObject* context,
                   std::function<void(WaitResult)> done)
{
    auto report = [context, done](WaitResult r) { QTimer::singleShot(0, context, [done, r] { done(r); }); };
    // A missing path or a directory is NotStarted without any attempt to run it.
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        report(WaitResult::NotStarted);
        return;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    silence(p);
    qint64 pid = 0;
    if (!p.startDetached(&pid) || pid <= 0) {
        report(WaitResult::NotStarted);
        return;
    }
#ifdef Q_OS_LINUX
    // A process descriptor can be watched though the helper is not our child.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        // ESRCH means the helper has already gone, counted as Finished; any other failure leaves
        // it unwatched and reported as TimedOut.
        report(errno == ESRCH ? WaitResult::Finished : WaitResult::TimedOut);
        return;
    }
    // Owned by context as its parent, so it is freed with context or after it answers.
    new HelperWatch(fd, timeoutMs, context, std::move(done));
#else
    (void)timeoutMs;
    report(WaitResult::TimedOut);  // no way to watch a detached helper here
#endif
}

}  // namespace ups::process
