// A fake systemd-logind on a private bus (tests/support/logindmock.py): the
// power-off path is tested against a real D-Bus daemon without ever reaching
// the machine's own logind.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ups::test {

class LogindMock {
public:
    struct Options {
        bool refuse = false;  // PowerOff and Hibernate answer AccessDenied
        QString onCall;       // a shell command run inside the call
        QString canPowerOff = QStringLiteral("yes");
        QString canHibernate = QStringLiteral("yes");
    };
    LogindMock();
    ~LogindMock();
    bool start(const Options& o);
    // For DBUS_SYSTEM_BUS_ADDRESS.
    QString address() const { return address_; }
    // How often `method` was called ("PowerOff", "CanPowerOff", ...).
    int calls(const QString& method) const;
    // Every call, for a failure's message.
    QByteArray log() const;

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString address_;
};

}  // namespace ups::test
