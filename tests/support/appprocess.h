// Runs the real monitor from a copy of the program folder, offscreen.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ups::test {

// Wraps a QProcess running the monitor: environment changes and arguments must be set before
// start(), because start() reads them only once. terminate() and kill() send SIGTERM and SIGKILL
// only while the process is running. The destructor ends the process group. stderrText() returns
// everything written to standard error so far.
class AppProcess {
public:
    explicit AppProcess(const QString& programFolder);
    ~AppProcess();
    void setEnv(const QString& key, const QString& value) { extraEnv_.insert(key, value); }
    void unsetEnv(const QString& key) { unset_.append(key); }
    void setArgs(const QStringList& args) { args_ = args; }
    bool start();
    void terminate();  // SIGTERM
    void kill();       // SIGKILL
    bool waitFinished(int ms = 20000);
    bool running() const { return proc_.state() != QProcess::NotRunning; }
    int exitCode() const { return proc_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return proc_.exitStatus(); }
    QByteArray stderrText();

private:
    QString folder_;
    QProcess proc_;
    qint64 pid_ = 0;
    QByteArray err_;
    QProcessEnvironment extraEnv_;
    QStringList unset_;
    QStringList args_;
};

}  // namespace ups::test
