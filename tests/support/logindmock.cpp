/*
 * Runs the fake logind script under /usr/bin/python3 as a child process and reads the bus address
 * it prints before its "ready" line. It then reports how often a method was called by reading the
 * call log the script writes into a private temporary folder. start must succeed before address()
 * means anything. calls() and log() reread the log file each time, so they see every call made up
 * to that moment.
 */
#include "support/logindmock.h"

#include "support/tempfolder.h"

#include <QFile>
#include <QRegularExpression>

namespace ups::test {

LogindMock::LogindMock() = default;

LogindMock::~LogindMock()
{
    // Nothing to stop when start never ran or the script has already quit.
    if (proc_.state() == QProcess::NotRunning)
        return;
    // Closing its standard input lets the script end on its own; it is killed only if it is still
    // running after ten seconds.
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(10000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

bool LogindMock::start(const Options& o)
{
    QStringList args{QStringLiteral(UPS_TEST_SUPPORT_DIR "/logindmock.py"),
                     QStringLiteral("--log"),
                     dir_.filePath(QStringLiteral("calls.log")),
                     QStringLiteral("--can-poweroff"),
                     o.canPowerOff,
                     QStringLiteral("--can-hibernate"),
                     o.canHibernate};
    if (o.refuse)
        args << QStringLiteral("--refuse");
    if (!o.onCall.isEmpty())
        args << QStringLiteral("--on-call") << o.onCall;
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!proc_.waitForStarted(10000))
        return false;
    QByteArray out;
    const bool up = WaitFor(
        [&] {
            proc_.waitForReadyRead(50);
            out += proc_.readAllStandardOutput();
            // Waiting also ends when the script dies, so a crashed mock fails start at once
            // instead of after the full minute.
            return out.contains("\nready\n") || proc_.state() == QProcess::NotRunning;
        },
        60000);
    if (!up || !out.contains("\nready\n"))
        return false;
    // The address is the first line of output, ahead of the "ready" line; for example
    // "addr\nready\n" gives "addr".
    address_ = QString::fromUtf8(out.left(out.indexOf('\n')).trimmed());
    return !address_.isEmpty();
}

int LogindMock::calls(const QString& method) const
{
    QFile f(dir_.filePath(QStringLiteral("calls.log")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // dbusmock writes "<time> <method> <arguments>" a call, and a second
    // line "<time> <method> raised: ..." for a call that failed.
    const QRegularExpression line(QStringLiteral("^\\S+ %1( (?!raised:)|$)").arg(QRegularExpression::escape(method)),
                                  QRegularExpression::MultilineOption);
    // A line matches when its second field is exactly the method and is followed by a space not
    // starting "raised:", or by the line's end. A failed call therefore counts once, and a
    // CanPowerOff line does not count as PowerOff.
    return static_cast<int>(QString::fromUtf8(f.readAll()).count(line));
}

}  // namespace ups::test

namespace ups::test {

QByteArray LogindMock::log() const
{
    QFile f(dir_.filePath(QStringLiteral("calls.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace ups::test
