/*
 * Starts the simulator binary from the tools folder with its standard output sent to a file. Every
 * question is answered by rereading that whole file: ready waits for the "READY " line, and
 * control writes a line to its standard input and waits for the matching "OK" echo. received and
 * count search the file for the RX lines the simulator prints.
 */
#include "support/simprocess.h"

#include "support/tempfolder.h"

#include <QFile>

namespace ups::test {

PrivateDir::PrivateDir() { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }

SimProcess::SimProcess(const QString& model, const QString& link, const QString& outFile, const QStringList& extra)
    : outFile_(outFile)
{
    proc_.setProgram(QStringLiteral(UPS_TOOLS_DIR) + QStringLiteral("/upssim/upssim"));
    proc_.setArguments(QStringList{QStringLiteral("--model"), model, QStringLiteral("--link"), link} + extra);
    proc_.setStandardOutputFile(outFile);
    proc_.start();
}

SimProcess::~SimProcess()
{
    // Asks it to end first, and kills it only if it has not ended within five seconds.
    proc_.terminate();
    if (!proc_.waitForFinished(5000))
        proc_.kill();
}

bool SimProcess::ready(int ms)
{
    return proc_.waitForStarted(10000) && WaitFor([this] { return out().contains("READY "); }, ms);
}

bool SimProcess::control(const QByteArray& line, int ms)
{
    proc_.write(line + "\n");
    // The echo must repeat the whole line, so an earlier OK for a different line does not satisfy
    // the wait.
    return WaitFor([&] { return out().contains("OK " + line + "\n"); }, ms);
}

QByteArray SimProcess::out() const
{
    QFile f(outFile_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool SimProcess::received(const QByteArray& printed, qsizetype from) const
{
    return out().indexOf("RX \"" + printed + "\"\n", from) >= 0;
}

qsizetype SimProcess::count(const QByteArray& printed) const { return out().count("RX \"" + printed + "\"\n"); }

}  // namespace ups::test
