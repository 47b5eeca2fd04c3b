/*
 * Asks systemctl whether the monitor service is active and reads only its exit status. The child's
 * three standard streams go to /dev/null, and it is polled without blocking. A child that has not
 * finished in time is killed and reaped, and the answer is then false.
 */
#include "platform/servicecheck.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace ups {

bool MonitorServiceActive()
{
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&io, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("systemctl"), const_cast<char*>("is-active"), const_cast<char*>("--quiet"),
                    const_cast<char*>("upsmonitor.service"), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "systemctl", &io, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&io);
    if (rc != 0)
        return false;
    int status = 0;
    // 300 rounds with a 10 ms sleep each bound the wait near three seconds; an EINTR from waitpid
    // just goes on to the next round.
    for (int i = 0; i < 300; ++i) {  // 3 s
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        const timespec tick{0, 10'000'000};
        ::nanosleep(&tick, nullptr);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

}  // namespace ups
