// The UPS simulator as a child process: its output (RX/TX/OK lines) goes to
// a file, so fake helpers of the monitor can read it too.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ups::test {

// A folder only this user can enter: a private runtime dir for the monitor's
// instance lock, and a home for the simulator's pty link.
struct PrivateDir {
    QTemporaryDir dir;
    PrivateDir();
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

class SimProcess {
public:
    // Starts upssim playing `model` on a pty linked at `link`; its output
    // goes to `outFile`. `extra` are more options (the battery's).
    SimProcess(const QString& model, const QString& link, const QString& outFile, const QStringList& extra = {});
    ~SimProcess();
    // The pty is linked and the simulator listens.
    bool ready(int ms);
    // Sends a state line and waits for its acknowledgement.
    bool control(const QByteArray& line, int ms);
    QByteArray out() const;
    // Offset into out(): received() can look only at what came after it.
    qsizetype mark() const { return out().size(); }
    bool received(const QByteArray& printed, qsizetype from = 0) const;
    qsizetype count(const QByteArray& printed) const;

private:
    QString outFile_;
    QProcess proc_;
};

}  // namespace ups::test
