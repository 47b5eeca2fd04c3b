/*
 * Reads two paths from the environment once, then lets a test steer and watch the running monitor
 * after each poll cycle. RunTestCommand takes a one-line command from the command file, deletes
 * the file, and calls the matching menu action or queues a turn-off. DumpLinkState writes the
 * link's state as key=value lines to the dump file. Either aid does nothing when its variable is
 * empty.
 */
#include "support/testaid.h"
#include "support/settingsaid.h"

#include "config/loadconfig.h"
#include "link/commands.h"
#include "link/linkio.h"
#include "link/status.h"

#include <QFile>
#include <QSaveFile>

namespace ups {
namespace {

struct AidPaths {
    QString dump;
    QString command;
};

AidPaths readPaths() { return {qEnvironmentVariable("UPS_STATE_DUMP"), qEnvironmentVariable("UPS_COMMAND_FILE")}; }

AidPaths& paths()
{
    // Read on first use; ReadTestAidEnvironment replaces the cached values for a test that changes
    // the variables later.
    static AidPaths p = readPaths();
    return p;
}

QString escaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        // Control characters and the backslash become \xNN, so a newline becomes \x0a. Every value
        // stays on one line, and a literal backslash cannot be confused with an escape.
        if (c.unicode() < 0x20 || c == QLatin1Char('\\'))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

}  // namespace

QString LinkStateText(int interval)
{
    QString t;
    auto line = [&t](const char* key, const QString& value) {
        t += QLatin1String(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    auto num = [](double v) { return QString::number(v); };
    auto flag = [](int16_t f) { return f ? QStringLiteral("1") : QStringLiteral("0"); };
    line("ModelKey", escaped(CurrentLink().ModelKey));
    line("PortNumber", num(PortNumber()));
    line("LinkState", num(Ups().status.LinkState));
    line("CommOk", flag(Ups().flags.CommOk));
    line("UtilityOk", flag(Ups().flags.UtilityOk));
    line("OutputOn", flag(Ups().flags.OutputOn));
    line("UpsFault", flag(Ups().flags.UpsFault));
    line("BattLow", flag(Ups().flags.BattLow));
    line("SelfTest", flag(Ups().flags.SelfTest));
    line("ShutdownActive", flag(Ups().flags.ShutdownActive));
    line("InputOk", flag(Ups().flags.InputOk));
    line("InVolt", num(Ups().status.InVolt));
    line("OutVolt", num(Ups().status.OutVolt));
    line("BattVolt", num(Ups().status.BattVolt));
    line("BattCharge", num(Ups().status.BattCharge));
    line("Temperature", num(Ups().status.Temperature));
    line("LoadPct", num(Ups().status.LoadPct));
    line("Frequency", num(Ups().status.Frequency));
    line("ModelName", escaped(Ups().status.ModelName));
    line("Manufacturer", escaped(Ups().status.Manufacturer));
    line("Revision", escaped(Ups().status.Revision));
    line("MissCount", num(Ups().cycle.MissCount));
    line("PollCount", num(Ups().cycle.PollCount));
    line("CycleCount", num(Ups().cycle.CycleCount));
    line("SmartStep", num(Ups().io.SmartStep));
    line("PendingCommand", escaped(Ups().io.PendingCommand));
    line("Interval", num(interval));
    return t;
}

void ReadTestAidEnvironment() { paths() = readPaths(); }

void DumpLinkState(int interval)
{
    const QString& path = paths().dump;
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written dump.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(LinkStateText(interval).toUtf8());
    f.commit();
}

void RunTestCommand()
{
    const QString& path = paths().command;
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))  // also when no command waits
        return;
    const QByteArray content = f.readAll();
    f.close();
    // Removed before anything runs, so each command file is acted on in one cycle only.
    QFile::remove(path);
    const QList<QByteArray> lines = content.trimmed().split('\n');
    // Anything other than exactly one line is dropped. An empty file splits into one empty line,
    // which matches no command.
    if (lines.size() != 1)
        return;
    const QByteArray cmd = lines.first().trimmed();
    // Unknown words are ignored. turnoff builds the model's command from the model key, whether a
    // self-test is running and the configured delay.
    if (cmd == "selftest")
        MenuSelfTest();
    else if (cmd == "calibration")
        MenuRuntimeCalibration();
    else if (cmd == "powerfail")
        MenuSimulatePowerFail();
    else if (cmd == "beep")
        MenuTestAlarm();
    else if (cmd == "turnoff")
        QueueCommand(CommandFor(UpsAction::TurnOff, CurrentLink().ModelKey, Ups().flags.SelfTest != kFalse,
                                CurrentSettings().turnOffDelay),
                     CommandKind::TurnOff);
}

}  // namespace ups
