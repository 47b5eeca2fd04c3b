/*
 * Gives each test a fresh program folder. The constructor points the program at a temporary
 * directory and then makes the folder objects. The destructor drops those objects first, then
 * unpoints the folder and resets the serial port, the UI and the clock. Helpers write settings and
 * files into the folder, copy the shipped files from a build, and wait on conditions while running
 * the Qt event loop.
 */
#include "support/tempfolder.h"

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace ups::test {

TempProgramFolder::TempProgramFolder()
{
    SetProgramFolder(dir_.path());
    // Made after SetProgramFolder, so state that reads the program folder as it is built sees the
    // temporary one.
    objects_ = MakeFolderObjects();
    clock::useSystem();
    SetUi(nullptr);
}

TempProgramFolder::~TempProgramFolder()
{
    objects_.reset();  // while their folder is still there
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

void TempProgramFolder::copyBuiltProgram(const QString& builtFolder) const
{
    // What the build makes in its program folder (src/, tools/mkwav,
    // tools/mkdb, help/), named one by one: whatever else is there belongs to
    // someone who ran the monitor from it (Power.INI, month files, the lock,
    // helpers, mail.secret) and would leak into the test.
    static const char* const kShipped[] = {"upsmonitor", "upsmonitor-probe", "CHIMES.WAV", "CHORD.WAV",
                                           "start.wav",  "data/ups.mdb",     "help"};
    const QDir src(builtFolder);
    auto copy = [&](const QString& from) {
        const QString to = file(src.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::copy does not overwrite, so a file already in the folder stays as it was.
        QFile::copy(from, to);
        QFile::setPermissions(to, QFile::permissions(from));
    };
    for (const char* name : kShipped) {
        const QString from = src.filePath(QLatin1String(name));
        // A name that is a directory, such as help, is copied file by file, including its
        // subfolders.
        if (!QFileInfo(from).isDir()) {
            copy(from);
            continue;
        }
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            copy(it.next());
    }
    // data is made even when the build shipped no data files.
    QDir().mkpath(file(QStringLiteral("data")));
}

bool WaitFor(const std::function<bool()>& cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        // Events run between checks, so signals from child processes and sockets arrive during the
        // wait. A condition already true at entry returns true even when ms is 0.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint16 FreeLoopbackPort()
{
    QTcpServer s;
    // The server closes when s goes out of scope, so the port is free again but another process
    // may take it before the test binds it.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace ups::test

namespace ups::test {

void InOwnGroup(QProcess& p)
{
    // Runs in the child before exec; setpgid(0, 0) makes the child the leader of a new group whose
    // id is its own pid.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void EndGroup(QProcess& p, qint64 pid)
{
    // A negative pid sends the signal to the whole group, so children the process left behind are
    // killed too.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    if (p.state() != QProcess::NotRunning)
        p.waitForFinished(5000);
}

}  // namespace ups::test
