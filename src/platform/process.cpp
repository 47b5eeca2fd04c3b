#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>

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
    auto* p = new QProcess;
    p->setProgram(program);
    p->setArguments(args);
    silence(*p);
    p->start();
    if (!p->waitForStarted()) {
        delete p;
        return WaitResult::NotStarted;
    }
    if (p->waitForFinished(timeoutMs)) {
        delete p;
        return WaitResult::Finished;
    }
    // Destroying a QProcess kills its program; a helper that overruns must
    // keep running, so the object is left to delete itself when it ends (or
    // to go with this process).
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    return WaitResult::TimedOut;
}

}  // namespace ups::process
