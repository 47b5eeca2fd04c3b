/*
 * Starts the monitor binary from a copied program folder as a child process, using the offscreen
 * Qt platform and the environment and arguments the test set. The probe build is chosen when any
 * test-aid variable is set. Signals reach the process only while it runs, and standard error is
 * gathered across reads.
 */
#include "support/appprocess.h"

#include "support/tempfolder.h"

#include <QProcessEnvironment>
#include <csignal>

namespace ups::test {

AppProcess::AppProcess(const QString& programFolder) : folder_(programFolder) { }

AppProcess::~AppProcess() { EndGroup(proc_, pid_); }

bool AppProcess::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen lets the GUI program run with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& k : extraEnv_.keys())
        env.insert(k, extraEnv_.value(k));
    // Removal runs after the insertions, so a key both set and unset ends up unset.
    for (const QString& k : unset_)
        env.remove(k);
    proc_.setProcessEnvironment(env);
    proc_.setWorkingDirectory(folder_);
    // The test aids live only in the probe build of the monitor.
    const bool aids = extraEnv_.contains(QStringLiteral("UPS_STATE_DUMP")) ||
                      extraEnv_.contains(QStringLiteral("UPS_COMMAND_FILE")) ||
                      extraEnv_.contains(QStringLiteral("UPS_DETECT_DEVICES"));
    // The helpers and programs it starts end with it.
    InOwnGroup(proc_);
    proc_.start(folder_ + (aids ? QStringLiteral("/upsmonitor-probe") : QStringLiteral("/upsmonitor")), args_);
    // Waits up to 10 s; the result is the start's success.
    const bool started = proc_.waitForStarted(10000);
    // The pid is kept for the destructor, which ends the group even after the process has
    // finished.
    pid_ = proc_.processId();
    return started;
}

void AppProcess::terminate()
{
    if (running())
        ::kill(static_cast<pid_t>(proc_.processId()), SIGTERM);
}

void AppProcess::kill()
{
    if (running())
        ::kill(static_cast<pid_t>(proc_.processId()), SIGKILL);
}

bool AppProcess::waitFinished(int ms) { return proc_.waitForFinished(ms); }

QByteArray AppProcess::stderrText()
{
    // readAllStandardError drains the pipe, so earlier output is kept in err_.
    err_ += proc_.readAllStandardError();
    return err_;
}

}  // namespace ups::test
