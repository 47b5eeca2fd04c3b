#include "upsdprocess.h"

#include "support/tempfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

namespace ups::test {
namespace {

const QString kDriver = QStringLiteral("/lib/nut/dummy-ups");
const QString kUpsd = QStringLiteral("/lib/nut/upsd");  // /sbin/upsd only wraps it

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void write(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// One request on a fresh connection, waiting on the event loop.
QByteArray askOnce(quint16 port, const QByteArray& request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Refused while upsd is not yet listening: no need to wait then.
    WaitFor(
        [&] { return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState; },
        2000);
    if (s.state() != QAbstractSocket::ConnectedState)
        return {};
    s.write(request + '\n');
    WaitFor([&] { return s.canReadLine(); }, 2000);
    return s.readLine().trimmed();
}

}  // namespace

bool UpsdProcess::available() { return QFileInfo(kDriver).isExecutable() && QFileInfo(kUpsd).isExecutable(); }

UpsdProcess::UpsdProcess(const QByteArray& users, const QByteArray& state, const QByteArray& conf)
{
    port_ = freePort();
    const QString d = dir_.path();
    write(d + QStringLiteral("/ups.conf"),
          "[dummy]\n  driver = dummy-ups\n  port = dummy.dev\n  desc = \"Test \\\"UPS\\\"\"\n");
    write(d + QStringLiteral("/upsd.conf"),
          "LISTEN 127.0.0.1 " + QByteArray::number(port_) + "\nSTATEPATH " + QFile::encodeName(d) + '\n' + conf);
    write(d + QStringLiteral("/upsd.users"), users);
    write(d + QStringLiteral("/dummy.dev"), state);

    QStringList asMe;
    if (::geteuid() == 0)  // else they would switch to the packaged user, who cannot read this folder
        asMe = {QStringLiteral("-u"), QStringLiteral("root")};
    start(driver_, kDriver, QStringList{QStringLiteral("-a"), QStringLiteral("dummy"), QStringLiteral("-F")} + asMe);
    // upsd finds the driver by its socket; started earlier it says the UPS is
    // not connected until it tries again.
    WaitFor([&] { return QFileInfo::exists(d + QStringLiteral("/dummy-ups-dummy")); }, 15000);
    start(upsd_, kUpsd, QStringList{QStringLiteral("-F")} + asMe);
}

UpsdProcess::~UpsdProcess()
{
    for (QProcess* p : {&upsd_, &driver_}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished();
        }
    }
}

void UpsdProcess::start(QProcess& p, const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUT_CONFPATH"), dir_.path());
    env.insert(QStringLiteral("NUT_STATEPATH"), dir_.path());
    env.insert(QStringLiteral("NUT_ALTPIDPATH"), dir_.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
}

bool UpsdProcess::ready(int ms)
{
    // "WAIT" until dummy-ups has read its state file.
    return WaitFor(
        [&] {
            const QByteArray r = askOnce(port_, "GET VAR dummy ups.status");
            return r.startsWith("VAR ") && !r.contains("WAIT");
        },
        ms);
}

QString UpsdProcess::log()
{
    return QStringLiteral("driver: ") + QString::fromLocal8Bit(driver_.readAll()) + QStringLiteral("\nupsd: ") +
           QString::fromLocal8Bit(upsd_.readAll());
}

}  // namespace ups::test
