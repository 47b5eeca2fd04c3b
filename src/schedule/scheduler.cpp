#include "schedule/scheduler.h"

#include "link/commands.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"

#include <QTime>

namespace ups {
namespace {

const QString kNoTask = QStringLiteral("23:59:59 ");
constexpr int kMaxTaskKey = 1000;
constexpr qsizetype kTimePos = 4;  // positions 5..12
constexpr qsizetype kDatePos = 13;  // position 14 to the end

QString nextTaskTime = kNoTask;
QString nextTask;
QString lastTask;
bool taskDue = false;

// Whole seconds: a task at 10:00:00 is not yet past at 10:00:00.9.
QTime nowSeconds()
{
    const QTime t = clock::timeOfDay();
    return QTime(t.hour(), t.minute(), t.second());
}

QTime timeOf(const QString& text) { return QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss")); }
QTime entryTime(const QString& entry) { return QTime::fromString(entry.mid(kTimePos, 8), QStringLiteral("hh:mm:ss")); }

// Action E needs its minutes digit 1..9; anything else would reach the UPS as
// a malformed command.
bool minutesDigit(const QString& entry)
{
    const QChar c = entry.at(1);
    return c >= QLatin1Char('1') && c <= QLatin1Char('9');
}

}  // namespace

QString TaskDateText(const QDate& d) { return d.toString(QStringLiteral("yyyy-M-d")); }

QDate ParseTaskDate(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return {};
    int ymd[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > (i == 0 ? 4 : 2))
            return {};
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        ymd[i] = p.toInt(&ok);
        if (!ok)
            return {};
    }
    return QDate(ymd[0], ymd[1], ymd[2]);
}

void ConsiderTask(const QString& entry)
{
    const QTime t = entryTime(entry);
    if (!t.isValid() || t <= nowSeconds())
        return;
    if (t < timeOf(nextTaskTime)) {
        nextTaskTime = entry.mid(kTimePos, 8);
        nextTask = entry;
        taskDue = true;
    }
}

void LoadSchedule()
{
    nextTaskTime = kNoTask;
    taskDue = false;
    const QString path = AppPath(QStringLiteral("\\POWER.INI"));
    const QDate today = clock::today();
    for (int n = 0; n <= kMaxTaskKey; ++n) {
        const QString entry = ini::Read(path, QStringLiteral("Schedule"), QStringLiteral("Task%1").arg(n),
                                        QStringLiteral("NULL"));
        if (entry.left(4) == QLatin1String("NULL"))
            break;
        // An entry edited by hand into a shape that cannot be read is passed over.
        if (entry.size() <= kDatePos || !entryTime(entry).isValid())
            continue;
        const QDate d = ParseTaskDate(entry.mid(kDatePos));
        if (!d.isValid() || d > today)
            continue;
        const QChar freq = entry.at(2);
        if (d == today)
            ConsiderTask(entry);
        if (freq == QLatin1Char('B'))
            ConsiderTask(entry);
        if (freq == QLatin1Char('C') && d.dayOfWeek() == today.dayOfWeek())
            ConsiderTask(entry);
        if (freq == QLatin1Char('D') && d.month() == today.month() && d.day() == today.day())
            ConsiderTask(entry);
    }
}

bool TaskDue() { return taskDue; }

void RunDueTask()
{
    if (!(nowSeconds() > timeOf(nextTaskTime)))
        return;
    if (nextTask != lastTask && !nextTask.isEmpty()) {
        const QChar action = nextTask.at(0);
        const bool selfTest = UpsFlags.SelfTest != kFalse;
        QString cmd;
        if (action == QLatin1Char('B'))
            ScheduledShutdown = kScheduledShutdownDue;
        else if (action == QLatin1Char('C'))
            cmd = CommandFor(UpsAction::TaskC, UpsStatus.ModelKey, selfTest);
        else if (action == QLatin1Char('D'))
            cmd = CommandFor(UpsAction::TaskD, UpsStatus.ModelKey, selfTest);
        else if (action == QLatin1Char('E') && minutesDigit(nextTask))
            cmd = CommandFor(UpsAction::TaskE, UpsStatus.ModelKey, selfTest, nextTask.mid(1, 1));
        if (!cmd.isEmpty())
            PendingCommand = cmd;
    }
    lastTask = nextTask;
    taskDue = false;
    LoadSchedule();
}

QString NextTaskTime() { return nextTaskTime; }
QString NextTask() { return nextTask; }
QString LastTask() { return lastTask; }

void ResetSchedule()
{
    nextTaskTime = kNoTask;
    nextTask.clear();
    lastTask.clear();
    taskDue = false;
}

}  // namespace ups
