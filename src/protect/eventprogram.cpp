/*
 * Runs the configured event program once per told event, one at a time and in order. ProgramRunner
 * queues each event and lets next() start the front one through RunHookOnce, which builds the
 * environment and a JSON line from HookVariables and HookJson, starts the process in its own
 * process group and bounds it with a single-shot timer. Each run ends in one HookOutcome from
 * Run::answer; the runner's callback reports it, notes a first failure, then starts the next
 * event. At exit, finishAtExit keeps only SHUTDOWN and EXIT and spins a local event loop until the
 * runner is idle or the bound passes.
 */
#include "protect/eventprogram.h"
#include "link/settings.h"

#include "config/loadconfig.h"
#include "config/serveraddress.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "protect/runtime.h"
#include "protect/state.h"
#include "records/records.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <deque>
#include <memory>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ups {
namespace {

const QString kSection = QStringLiteral("Hooks");

// One decimal, rounded: 229.96 becomes "230.0".
QString one(float v) { return QString::number(static_cast<double>(v), 'f', 1); }
bool always(const FamilyInfo&) { return true; }
// The binary-frame families report no temperature (the record holds 0).
bool haveTemperature(const FamilyInfo& fam) { return !fam.binaryFrame(); }

// The readings a program is given, by variable name.
struct ReadingRow {
    const char* name;
    // Decides per model family whether the variable is given at all; value then formats it from
    // the status record.
    bool (*provided)(const FamilyInfo& fam);
    QString (*value)(const UpsStatusRec& s);
};
// clang-format off
const ReadingRow kReadings[] = {
    {"UPS_INPUT_VOLTAGE", always, [](const UpsStatusRec& s) { return one(s.InVolt); }},
    {"UPS_OUTPUT_VOLTAGE", always, [](const UpsStatusRec& s) { return one(s.OutVolt); }},
    {"UPS_INPUT_FREQUENCY", always, [](const UpsStatusRec& s) { return one(s.Frequency); }},
    {"UPS_LOAD", always, [](const UpsStatusRec& s) { return one(s.LoadPct); }},
    {"UPS_BATTERY_VOLTAGE", always, [](const UpsStatusRec& s) { return one(s.BattVolt); }},
    {"UPS_BATTERY_CHARGE", always,
     [](const UpsStatusRec& s) { return QString::number(RoundHalfEven(BatteryChargeShown(s)), 'f', 0); }},
    {"UPS_TEMPERATURE", haveTemperature, [](const UpsStatusRec& s) { return one(s.Temperature); }},
    // Seconds; not given while the estimate is unknown.
    {"UPS_RUNTIME", [](const FamilyInfo&) { return Runtime().secondsLeft().has_value(); },
     [](const UpsStatusRec&) { return RuntimeSecondsText(); }},
};
// clang-format on

// Ends the program and whatever it started (its own process group).
void killGroup(QProcess* p)
{
    const qint64 pid = p->processId();
    // Guarded because kill with pid 0 would signal the monitor's own process group; a negative pid
    // reaches the group that setpgid in the child created, named after the child's id.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    p->kill();
}

// One run's state, held through a shared_ptr captured by every connected lambda, so it lives as
// long as any of them can still fire.
struct Run {
    QProcess* proc = nullptr;
    QTimer bound;
    QByteArray err;
    qint64 startMs = 0;
    bool timedOut = false;
    bool answered = false;
    std::function<void(const HookOutcome&)> done;

    void answer(HookOutcome o)
    {
        // Keeps done to a single call should more than one ending signal arrive.
        if (answered)
            return;
        answered = true;
        bound.stop();
        o.timedOut = timedOut;
        o.ms = clock::monotonicMs() - startMs;
        const qsizetype nl = err.indexOf('\n');
        o.firstErrorLine = QString::fromUtf8(nl < 0 ? err : err.left(nl)).trimmed();
        // Deferred, as answer runs from inside one of the process's own signals.
        proc->deleteLater();
        if (done)
            done(o);
    }
};

}  // namespace

QString HookProgram()
{
    const QString p =
        ini::ReadWhole(PowerIniPath(), kSection, QStringLiteral("Program"), QString()).value_or(QString()).trimmed();
    if (p.isEmpty())
        return {};
    // A relative entry such as "hooks/on.sh" becomes that path under ProgramFolder(); an empty or
    // missing entry gives empty, which means no program.
    return QDir::isAbsolutePath(p) ? p : QDir(ProgramFolder()).absoluteFilePath(p);
}

int HookTimeoutMs()
{
    const QString text = ini::Read(PowerIniPath(), kSection, QStringLiteral("Timeout"), QString()).trimmed();
    bool ok = false;
    const int s = text.toInt(&ok);
    // An empty entry is no error: the default 30000 ms, with no trouble raised.
    if (text.isEmpty())
        return kDefaultHookTimeoutSeconds * 1000;
    // "0", "abc" or "4000" raise the trouble and fall back to the default; a valid "45" gives
    // 45000 and clears any earlier trouble.
    if (!ok || s < 1 || s > kMaxHookTimeoutSeconds) {
        trouble::Raise(QStringLiteral("hook timeout"),
                       QStringLiteral("[Hooks] Timeout: \"%1\" is not a number of seconds from 1 to %2; using %3")
                           .arg(text)
                           .arg(kMaxHookTimeoutSeconds)
                           .arg(kDefaultHookTimeoutSeconds));
        return kDefaultHookTimeoutSeconds * 1000;
    }
    trouble::Clear(QStringLiteral("hook timeout"), QString());
    return s * 1000;
}

std::vector<HookVariable> HookVariables(const EventHappened& e)
{
    // UPS_EVENT comes first; NOTIFYTYPE only when the catalogue row has an upsmon name.
    std::vector<HookVariable> v{{QStringLiteral("UPS_EVENT"), e.keyword}};
    if (!e.notifyType.isEmpty())
        v.push_back({QStringLiteral("NOTIFYTYPE"), e.notifyType});
    v.push_back({QStringLiteral("UPSNAME"), NetworkUpsName()});
    v.push_back({QStringLiteral("UPS_EVENT_TEXT"), e.text});
    // With its offset from UTC, so a script elsewhere reads the moment right.
    v.push_back({QStringLiteral("UPS_TIME"), e.at.toOffsetFromUtc(e.at.offsetFromUtc()).toString(Qt::ISODateWithMs)});
    // Readings of a link that is down are stale or zero: none are given.
    const FamilyInfo* fam = FindFamily(CurrentLink().ModelKey);
    const UpsSnapshot& ups = UpsHeard();
    // Readings carry number set, so HookJson writes them as JSON numbers and not strings.
    if (!ups.commLost && fam) {
        for (const ReadingRow& r : kReadings)
            if (r.provided(*fam))
                v.push_back({QString::fromLatin1(r.name), r.value(ups.status), true});
    }
    return v;
}

QJsonObject HookJson(const std::vector<HookVariable>& vars)
{
    QJsonObject o;
    for (const HookVariable& v : vars)
        o.insert(v.name, v.number ? QJsonValue(v.value.toDouble()) : QJsonValue(v.value));
    return o;
}

QString HookOutcome::describe(const QString& program, const QString& keyword) const
{
    QString s = QStringLiteral("event program %1 (%2): ").arg(program, keyword);
    if (!started)
        return s + QStringLiteral("could not start: %1").arg(error);
    // Time-out is tested before crashed because the kill after a time-out also ends the process by
    // a signal; a run reads, for example, "event program /x (ONBATT): exit code 0 after 12 ms".
    if (timedOut)
        s += QStringLiteral("killed after %1 ms, its time being up").arg(ms);
    else if (crashed)
        s += QStringLiteral("ended by a signal after %1 ms").arg(ms);
    else
        s += QStringLiteral("exit code %1 after %2 ms").arg(exitCode).arg(ms);
    if (!firstErrorLine.isEmpty())
        s += QStringLiteral("; stderr: ") + firstErrorLine;
    return s;
}

void RunHookOnce(const QString& program, int timeoutMs, const EventHappened& e, QObject* context,
                 std::function<void(const HookOutcome&)> done)
{
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    run->startMs = clock::monotonicMs();
    // Parented to context, so deleting the context deletes the process and its connections, and
    // done can no longer come.
    auto* p = new QProcess(context);
    run->proc = p;
    const std::vector<HookVariable> vars = HookVariables(e);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const HookVariable& v : vars)
        env.insert(v.name, v.value);
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->setWorkingDirectory(ProgramFolder());
    // Standard output is discarded; only standard error is read, for the first line of the
    // outcome.
    p->setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so the time-out ends what it started too.
    p->setChildProcessModifier([] { ::setpgid(0, 0); });
    const QByteArray json = QJsonDocument(HookJson(vars)).toJson(QJsonDocument::Compact) + '\n';

    run->bound.setSingleShot(true);
    QObject::connect(&run->bound, &QTimer::timeout, p, [run] {
        run->timedOut = true;
        killGroup(run->proc);
    });
    // The bound starts only once the process has started, so the time to launch it is not counted;
    // closing the write channel after the JSON lets the program see end of input.
    QObject::connect(p, &QProcess::started, p, [run, json, timeoutMs] {
        run->bound.start(timeoutMs);
        run->proc->write(json);
        run->proc->closeWriteChannel();
    });
    QObject::connect(p, &QProcess::readyReadStandardError, p, [run] {
        constexpr qsizetype kKeep = 4096;
        const QByteArray more = run->proc->readAllStandardError();
        // Keeps at most 4096 bytes while it runs; the rest is read once it has finished.
        if (run->err.size() < kKeep)
            run->err += more.left(kKeep - run->err.size());
    });
    QObject::connect(p, &QProcess::finished, p, [run](int code, QProcess::ExitStatus status) {
        run->err += run->proc->readAllStandardError();
        HookOutcome o;
        o.started = true;
        o.exitCode = code;
        o.crashed = status == QProcess::CrashExit;
        run->answer(o);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [run](QProcess::ProcessError err) {
        if (err != QProcess::FailedToStart)
            return;  // the end comes through finished()
        HookOutcome o;
        o.error = run->proc->errorString();
        run->answer(o);
    });
    // ReadWrite keeps standard input open for the JSON line.
    p->start(QIODevice::ReadWrite);
}

namespace {

class ProgramRunner final : public EventListener {
public:
    ProgramRunner() = default;
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;
    // A program still running is ended, and nothing of it comes later.
    ~ProgramRunner() override
    {
        // The queue is emptied first, then every run is ended and the context deleted, so no
        // callback of a run comes after the runner has gone.
        waiting_.clear();
        if (context_) {
            for (QProcess* p : context_->findChildren<QProcess*>())
                killGroup(p);
            delete context_.data();
        }
    }

    void eventHappened(const EventHappened& e) override
    {
        if (HookProgram().isEmpty())
            return;
        // With 32 already waiting, the 33rd event drops the oldest waiting one and says so on
        // standard error.
        if (static_cast<int>(waiting_.size()) >= kMaxHookQueue) {
            trouble::Say(QStringLiteral("event program: more than %1 events waiting; %2 of %3 left out")
                             .arg(kMaxHookQueue)
                             .arg(waiting_.front().keyword, waiting_.front().at.toString(Qt::ISODate)));
            waiting_.pop_front();
        }
        waiting_.push_back(e);
        // Started from the event loop, so the one who logged returns first.
        QTimer::singleShot(0, context(), [this] { next(); });
    }

    int pending() const { return static_cast<int>(waiting_.size()) + (running_ ? 1 : 0); }

    void finishAtExit(int boundMs)
    {
        exiting_ = true;
        const auto before = waiting_.size();
        // Only SHUTDOWN and EXIT are kept; everything else waiting is dropped and counted.
        std::erase_if(waiting_, [](const EventHappened& e) { return !lastsAtExit(e.keyword); });
        if (waiting_.size() != before)
            trouble::Say(
                QStringLiteral("event program: %1 events waiting at exit are not run").arg(before - waiting_.size()));
        // An earlier event's run is ended now; its finished signal arrives inside the loop below.
        if (running_ && !lastsAtExit(current_))
            killRunning();
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        // idle_ captures the local loop by reference and is reset before the function returns, so
        // it never outlives the loop.
        idle_ = [&loop] { loop.quit(); };
        // With nothing running or waiting the loop is skipped; otherwise it ends when idle_ fires
        // or when boundMs passes.
        if (pending() > 0) {
            QTimer::singleShot(0, context(), [this] { next(); });
            bound.start(boundMs);
            loop.exec();
        }
        waiting_.clear();
        // A run still going after the bound is killed and waited for up to kKilledWaitMs, so its
        // end is heard before exit goes on.
        if (running_) {
            // Over time: ended, and its end heard, so nothing of it comes later.
            killRunning();
            bound.start(kKilledWaitMs);
            loop.exec();
        }
        idle_ = nullptr;
    }

private:
    static constexpr int kKilledWaitMs = 2000;

    static bool lastsAtExit(const QString& keyword)
    {
        return keyword == QLatin1String("SHUTDOWN") || keyword == QLatin1String("EXIT");
    }

    void killRunning()
    {
        if (context_)
            for (QProcess* p : context_->findChildren<QProcess*>())
                killGroup(p);
    }

    QObject* context()
    {
        // Made on first use as a child of the application; the QPointer turns null when it is
        // deleted.
        if (!context_)
            context_ = new QObject(QCoreApplication::instance());
        return context_;
    }

    void next()
    {
        // Returning while a run is going keeps runs to one at a time; finished runs call next
        // again.
        if (running_ || waiting_.empty())
            return;
        const EventHappened e = waiting_.front();
        waiting_.pop_front();
        // The setting is read again for each run, so clearing it drops the rest of the queue and
        // reports idle.
        const QString program = HookProgram();
        if (program.isEmpty()) {
            waiting_.clear();
            if (idle_)
                idle_();
            return;
        }
        running_ = true;
        current_ = e.keyword;
        RunHookOnce(program, HookTimeoutMs(), e, context(), [this, program, e](const HookOutcome& o) {
            running_ = false;
            trouble::Say(o.describe(program, e.keyword));
            // One failure notice per stretch of failures; a success resets it, and nothing is
            // logged during exit.
            if (o.ok()) {
                failureShown_ = false;
            } else if (!failureShown_ && !exiting_) {
                // Said once until it works again; logged plainly, so it
                // runs no program itself.
                failureShown_ = true;
                LogEvent(NoticeText(Notice::EventProgramFailed,
                                    o.started ? QStringLiteral("%1, %2").arg(program, e.keyword) : program));
            }
            // The next event is started before idle is checked, so idle_ fires only when nothing
            // runs or waits.
            next();
            if (!running_ && waiting_.empty() && idle_)
                idle_();
        });
    }

    std::deque<EventHappened> waiting_;
    bool running_ = false;
    QString current_;  // the event of the run going on
    bool failureShown_ = false;
    bool exiting_ = false;
    std::function<void()> idle_;  // nothing runs or waits any more
    QPointer<QObject> context_;
};

// Expects ProtectState's program listener to have been made by MakeEventProgram; any other type
// there breaks the cast.
ProgramRunner& runner() { return static_cast<ProgramRunner&>(*ProtectState::get().program); }

}  // namespace

std::unique_ptr<EventListener> MakeEventProgram() { return std::make_unique<ProgramRunner>(); }

EventListener& EventProgram() { return runner(); }
int HookRunsPending() { return runner().pending(); }
void FinishEventProgramAtExit(int boundMs) { runner().finishAtExit(boundMs); }

}  // namespace ups
