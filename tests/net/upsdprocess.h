// A real upsd serving one UPS "dummy" from the dummy-ups driver, run as the
// current user in a folder of its own, on a loopback port of its own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ups::test {

class UpsdProcess {
public:
    // Both programs are installed (nut-server).
    static bool available();

    // `users`: the whole upsd.users; `state`: the driver's .dev file. Extra
    // upsd.conf lines (e.g. CERTFILE) in `conf`.
    UpsdProcess(const QByteArray& users, const QByteArray& state, const QByteArray& conf = {});
    ~UpsdProcess();
    UpsdProcess(const UpsdProcess&) = delete;
    UpsdProcess& operator=(const UpsdProcess&) = delete;

    // The driver is connected and upsd answers with the readings of the
    // state file; what the programs said on failure is in `log()`.
    bool ready(int ms);
    quint16 port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString log();

private:
    void start(QProcess& p, const QString& program, const QStringList& args);

    QTemporaryDir dir_;
    quint16 port_ = 0;
    QProcess driver_;
    QProcess upsd_;
};

}  // namespace ups::test
