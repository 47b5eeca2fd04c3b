/*
 * Uses a self-pipe over a socket pair: the signal handler only writes one byte to one end, and a
 * QSocketNotifier on the other end wakes the event loop. That slot drains the bytes and runs the
 * callback, so the callback never runs in signal context.
 */
#include "platform/unixsignals.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ups {

#ifdef Q_OS_UNIX
namespace {
int sigFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(sigFds[0], &c, 1);
}
}  // namespace

void InstallTerminationHandler(std::function<void()> onTerminate)
{
    // A second call is ignored once the pair exists, so the first callback stays.
    if (sigFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigFds) != 0)
        return;
    ::fcntl(sigFds[0], F_SETFL, O_NONBLOCK);
    // Owned by the application, so it goes with it at the end of main.
    auto* notifier = new QSocketNotifier(sigFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [cb = std::move(onTerminate)] {
        char buf[16];
        // Signals that arrived together are drained in one read and give one callback.
        [[maybe_unused]] auto n = ::read(sigFds[1], buf, sizeof buf);
        cb();
    });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}
#else
void InstallTerminationHandler(std::function<void()>) { }
#endif

}  // namespace ups
