#include "support/tempfolder.h"

#include "link/status.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialport.h"
#include "shell/hooks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

namespace ups::test {

TempProgramFolder::TempProgramFolder()
{
    SetProgramFolder(dir_.path());
    ResetSharedState();
    clock::useSystem();
    SetUi(nullptr);
}

TempProgramFolder::~TempProgramFolder()
{
    SetProgramFolder(QString());
    SetSerial(nullptr);
    SetUi(nullptr);
    clock::useSystem();
}

void TempProgramFolder::setConfig(const QString& key, const QString& value) const
{
    ini::Write(file(QStringLiteral("Power.INI")), QStringLiteral("Config"), key, value);
}

void TempProgramFolder::writeFile(const QString& name, const QByteArray& content) const
{
    const QString p = file(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void TempProgramFolder::copyBuiltProgram() const
{
    const QString src = QStringLiteral(UPS_APP_DIR);
    QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = QDir(src).relativeFilePath(from);
        const QString to = file(rel);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
        QFile::setPermissions(to, QFile::permissions(from));
    }
    QDir().mkpath(file(QStringLiteral("data")));
}

bool WaitFor(const std::function<bool()>& cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace ups::test
