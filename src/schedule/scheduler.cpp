#include "schedule/scheduler.h"
#include "link/settings.h"

#include "link/commands.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"

#include <QTime>
#include <algorithm>

namespace ups {

namespace {

const QString kNoTask = QStringLiteral("23:59:59 ");
constexpr int kMaxTaskKey = 1000;
constexpr qsizetype kTimePos = 4;   // positions 5..12
constexpr qsizetype kDatePos = 13;  // position 14 to the end
// A rescan after a task ran, or on a new day, also takes tasks whose time has
// just passed, but none older than this: a computer that slept through the
// afternoon does not run the afternoon's tasks when it wakes.
constexpr qint64 kCatchUpSeconds = 60;

// A place in a day's order of tasks: by time, then by key number.
struct Mark {
    QTime time;
    int key;
};
bool after(const QTime& t, int key, const Mark& m) { return t > m.time || (t == m.time && key > m.key); }
Mark later(const Mark& a, const Mark& b) { return after(a.time, a.key, b) ? a : b; }

}  // namespace

struct ScheduleState::Engine {
    QString nextTaskTime = kNoTask;
    QString nextTask;
    QString lastTask;
    bool taskDue = false;
    int nextKey = -1;
    QDate scanDay;      // the day the last scan chose from
    QDate lastTaskDay;  // the day LastTask ran for
    // The scan in progress: tasks after this mark are candidates.
    Mark scanMark;
    int scanKey = 0;
    // Until quietUntil (ms since the epoch) no new day begins and no task
    // falls due: the polls compare the cheap UTC clock with it instead of
    // reading local time, which stats the zone file every time. It lasts a
    // minute at most, so a new time zone is seen soon; a clock set back ends
    // it at once.
    qint64 quietFrom = 0;
    qint64 quietUntil = 0;
};

namespace {

ScheduleState::Engine& S() { return ScheduleState::get().engine(); }

// Whole seconds: a task at 10:00:00 is not yet past at 10:00:00.9.
QDateTime nowSeconds()
{
    const QDateTime t = clock::now();
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

bool quiet()
{
    const qint64 t = clock::epochMs();
    return t >= S().quietFrom && t < S().quietUntil;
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

// The start date's day of every month; a day the month lacks falls on its
// last day.
bool monthlyOn(const QDate& start, const QDate& day)
{
    return start.day() == day.day() || (start.day() > day.daysInMonth() && day.day() == day.daysInMonth());
}

// During a scan: makes `entry` (key number scanKey) the next task if it comes
// after the scan's mark and before the current choice.
void ConsiderTask(const QString& entry)
{
    const QTime t = entryTime(entry);
    if (!t.isValid() || !after(t, S().scanKey, S().scanMark))
        return;
    // Equal times keep the lower key, which was scanned first.
    if (!S().taskDue || t < timeOf(S().nextTaskTime)) {
        S().nextTaskTime = entry.mid(kTimePos, 8);
        S().nextTask = entry;
        S().nextKey = S().scanKey;
        S().taskDue = true;
    }
}

// Chooses among the tasks of `day` that come after `mark` and, for a catch-up
// scan, not before `now` less kCatchUpSeconds. The file is read once.
void scan(const QDate& day, Mark mark, const QDateTime& now)
{
    S().quietUntil = 0;
    S().nextTaskTime = kNoTask;
    S().taskDue = false;
    S().scanDay = day;
    const QDateTime floor = now.addSecs(-kCatchUpSeconds);
    if (floor.date() == day)
        mark = later(mark, Mark{floor.time(), -1});
    else if (floor.date() > day)
        mark = Mark{QTime(23, 59, 59), kMaxTaskKey};  // the whole day is too long ago
    S().scanMark = mark;
    const ini::Section tasks = ini::ReadSection(AppPath(QStringLiteral("\\POWER.INI")), QStringLiteral("Schedule"));
    for (int n = 0; n <= kMaxTaskKey; ++n) {
        const QString entry = tasks.value(QStringLiteral("Task%1").arg(n), QStringLiteral("NULL"));
        if (entry.left(4) == QLatin1String("NULL"))
            break;
        // An entry edited by hand into a shape that cannot be read is passed over.
        if (entry.size() <= kDatePos || !entryTime(entry).isValid())
            continue;
        const QDate d = ParseTaskDate(entry.mid(kDatePos));
        if (!d.isValid() || d > day)
            continue;
        const QChar freq = entry.at(2);
        S().scanKey = n;
        if (d == day || freq == QLatin1Char('B') || (freq == QLatin1Char('C') && d.dayOfWeek() == day.dayOfWeek()) ||
            (freq == QLatin1Char('D') && monthlyOn(d, day)))
            ConsiderTask(entry);
    }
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

void LoadSchedule()
{
    const QDateTime now = nowSeconds();
    scan(now.date(), Mark{now.time(), kMaxTaskKey}, now);
}

bool TaskDue() { return S().taskDue; }

namespace {

// `now` is still scanDay: quiet until the next midnight or task, or a minute.
void beQuiet(const QDateTime& now)
{
    const QDateTime midnight(S().scanDay.addDays(1), QTime(0, 0));
    if (!midnight.isValid())
        return;
    S().quietFrom = now.toMSecsSinceEpoch();
    S().quietUntil = std::min(S().quietFrom + 60000, midnight.toMSecsSinceEpoch());
    // Due once past the task's second, as RunDueTask compares.
    if (S().taskDue)
        S().quietUntil =
            std::min(S().quietUntil, QDateTime(S().scanDay, timeOf(S().nextTaskTime)).addSecs(1).toMSecsSinceEpoch());
}

}  // namespace

bool NewScheduleDay()
{
    if (!S().scanDay.isValid() || quiet())
        return false;
    const QDateTime now = clock::now();
    if (now.date() != S().scanDay)
        return true;
    beQuiet(now);
    return false;
}

bool RunDueTask(const UpsSnapshot& ups)
{
    bool shutdownDue = false;
    if (quiet())
        return false;
    const QDateTime now = nowSeconds();
    if (!S().taskDue || !(now > QDateTime(S().scanDay, timeOf(S().nextTaskTime)))) {
        // The task waits; a new day brings its own tasks.
        if (S().scanDay.isValid() && now.date() > S().scanDay)
            scan(now.date(), Mark{QTime(0, 0), -1}, now);
        else if (S().scanDay.isValid() && now.date() < S().scanDay)
            LoadSchedule();  // the clock was set back
        else if (S().scanDay.isValid())
            beQuiet(now);
        return false;
    }
    if (!(S().nextTask == S().lastTask && S().scanDay == S().lastTaskDay) && !S().nextTask.isEmpty()) {
        const QChar action = S().nextTask.at(0);
        const bool selfTest = ups.flags.SelfTest != kFalse;
        QString cmd;
        if (action == QLatin1Char('B'))
            shutdownDue = true;
        else if (action == QLatin1Char('C'))
            cmd = CommandFor(UpsAction::TaskC, CurrentLink().ModelKey, selfTest);
        else if (action == QLatin1Char('D'))
            cmd = CommandFor(UpsAction::TaskD, CurrentLink().ModelKey, selfTest);
        else if (action == QLatin1Char('E') && minutesDigit(S().nextTask))
            cmd = CommandFor(UpsAction::TaskE, CurrentLink().ModelKey, selfTest, S().nextTask.mid(1, 1));
        QueueCommand(cmd);  // refused, and said, while the UPS turn-off waits
    }
    S().lastTask = S().nextTask;
    S().lastTaskDay = S().scanDay;
    // Tasks later in the same day's order still run, one per cycle, those of
    // the same second included; then the new day's, if the date moved on.
    const QDate ranDay = S().scanDay;
    scan(ranDay, Mark{timeOf(S().nextTaskTime), S().nextKey}, now);
    if (!S().taskDue && now.date() > ranDay)
        scan(now.date(), Mark{QTime(0, 0), -1}, now);
    return shutdownDue;
}

QString NextTaskTime() { return S().nextTaskTime; }
QString NextTask() { return S().nextTask; }
QString LastTask() { return S().lastTask; }

ScheduleState::ScheduleState() : engine_(std::make_unique<Engine>()) { }
ScheduleState::~ScheduleState() = default;

}  // namespace ups
