/*
 * Turns UPS actions into command texts from the family dialect tables, brings their arguments into
 * range, and sends them to the local port or, when the UPS is read over the network, through a
 * remote route. CommandQueue holds one current entry and at most one waiting entry, and hands text
 * to the poller by placing it in Ups().io.PendingCommand. The poller reports back through wrote,
 * dropped and refill. On a serial path a command counts as sent only once the port's output has
 * drained. Kinds other than Ordinary block ordinary commands while they wait, and they survive a
 * lost port by waiting for it to come back instead of failing.
 */
#include "link/commands.h"
#include "link/settings.h"

#include "link/families.h"
#include "link/linkio.h"
#include "link/linkstate.h"
#include "link/network.h"
#include "link/status.h"
#include "platform/serialport.h"
#include "platform/trouble.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ups {
namespace {

// Both halves, whyNot and send, must be set before RemoteCommandWhyNot lets a command through.
RemoteCommandRoute remoteRoute;

// Returns false only when the command is refused. A family with no command for the action yields
// empty text and counts as done.
bool queue(UpsAction a)
{
    if (OnNetwork()) {
        const QString why = RemoteCommandWhyNot(a);
        if (!why.isEmpty()) {
            trouble::Say(QStringLiteral("UPS command not sent to the network UPS server (%1)").arg(why));
            return false;
        }
        remoteRoute.send(a);
        return true;
    }
    const QString cmd = CommandFor(a, CurrentLink().ModelKey, Ups().flags.SelfTest != kFalse);
    return cmd.isEmpty() || QueueCommand(cmd);
}

// Tenths of a minute below one ("%1" .2 to .9), else whole minutes in two
// digits up to `high`. Anything else is brought to the nearest; a text that
// is no number to "01", the dialog's own fallback.
QString delayField(const QString& minutes, const ArgRange& r, bool* changed)
{
    // A text that is no number, or parses to infinity or NaN, leaves exact false, so the caller
    // always sees it as changed.
    bool isNumber = false;
    const double v = minutes.trimmed().toDouble(&isNumber);
    QString field;
    bool exact = false;
    if (!isNumber || !std::isfinite(v)) {
        field = QStringLiteral("01");
    } else if (std::nearbyint(v * 10) < 10) {
        // Halves go to the even neighbour, as every other rounding here does.
        const long tenths = std::clamp(static_cast<long>(std::nearbyint(v * 10)), long{r.low}, 9L);
        field = QLatin1Char('.') + QString::number(tenths);
        // Example with r.low 1: "0.45" gives 4.5 tenths, which rounds to 4 and sends ".4" as
        // changed. "0.96" gives 9.6 tenths, which rounds to 10 and falls through to whole minutes:
        // "01", changed.
        exact = std::abs(v * 10 - static_cast<double>(tenths)) < 1e-6;
    } else {
        // "2.5" rounds to the even 2 and becomes "02". A value above high is clamped to high, and
        // a negative one never reaches here because its tenths stay below 10.
        const long whole = std::clamp(static_cast<long>(std::nearbyint(v)), 1L, long{r.high});
        field = QStringLiteral("%1").arg(whole, 2, 10, QLatin1Char('0'));
        exact = std::abs(v - static_cast<double>(whole)) < 1e-6;
    }
    if (changed)
        *changed = !exact;
    return field;
}

// One digit from `low` to `high`.
QString digitField(const QString& arg, const ArgRange& r, bool* changed)
{
    bool isNumber = false;
    const int v = arg.trimmed().toInt(&isNumber);
    // The untrimmed text must be exactly one character, so " 5" or "05" counts as changed even
    // though it parses in range.
    if (isNumber && arg.size() == 1 && v >= r.low && v <= r.high) {
        *changed = false;
        return arg;
    }
    *changed = true;
    // With clamp, "12" in 0 to 9 gives "9" and a non-number gives low. Without clamp the field is
    // empty, and BuildCommand turns that into a refusal.
    return r.clamp ? QString::number(std::clamp(isNumber ? v : r.low, r.low, r.high)) : QString();
}

QString rangeText(const ArgRange& r)
{
    if (r.kind == ArgKind::Delay)
        return QStringLiteral(".%1 to .9 or 1 to %2 minutes").arg(r.low).arg(r.high);
    return QStringLiteral("%1 to %2").arg(r.low).arg(r.high);
}

// The first row of the model's dialect for the action, or null when the family has no dialect or
// no such row.
const CommandFormat* rowOf(UpsAction action, const QString& modelKey)
{
    const Dialect* d = FamilyOf(modelKey).dialect;
    if (!d)
        return nullptr;
    for (const CommandFormat& c : d->commands)
        if (c.action == action)
            return &c;
    return nullptr;
}

}  // namespace

QString TurnOffDelayField(const QString& minutes, bool* changed) { return delayField(minutes, kTurnOffDelay, changed); }

// True only when the text needs no rounding or clamping to be sent as it is.
bool TurnOffDelayValid(const QString& minutes)
{
    bool changed = true;
    TurnOffDelayField(minutes, &changed);
    return !changed;
}

bool CommandQueue::active() const
{
    return cur_.state == CommandState::Queued || cur_.state == CommandState::Piece ||
           cur_.state == CommandState::Written;
}

// True while a non-Ordinary entry is current and in flight, or is the waiting entry. A finished
// protected entry alone does not count.
bool CommandQueue::protectedWaiting() const
{
    const bool isProtected = cur_.kind != CommandKind::Ordinary || (next_ && next_->kind != CommandKind::Ordinary);
    return isProtected && (active() || next_);
}

bool CommandQueue::submit(const QString& text, CommandKind kind)
{
    // An empty text is reported as accepted without touching the queue.
    if (text.isEmpty())
        return true;
    if (OnNetwork()) {
        // The UPS belongs to the server that reports it; this monitor only reads it.
        trouble::Say(QStringLiteral("UPS command %1 not sent: the UPS is read over the network").arg(text));
        return false;
    }
    // Ordinary commands are refused outright rather than queued behind a waiting turn-off.
    if (kind == CommandKind::Ordinary && protectedWaiting()) {
        trouble::Say(QStringLiteral("UPS command %1 refused: the UPS turn-off is waiting to be sent").arg(text));
        return false;
    }
    Entry e{text, kind, CommandState::Queued, 0, 0, {}};
    // Half sent over USB, the rest still waits in the slot: the new command
    // goes out after it, whole.
    if (cur_.state == CommandState::Piece) {
        // A second submit during Piece overwrites any entry already waiting here.
        next_ = e;
        return true;
    }
    // A command still in the slot and not yet taken by the writer is ended as failed, so listeners
    // hear about the replacement.
    if (cur_.state == CommandState::Queued && !awaitingPort_)
        finish(false, QStringLiteral("replaced by %1 before it went out").arg(text));
    drain_.stop();
    awaitingPort_ = false;
    cur_ = e;
    Ups().io.PendingCommand = text;
    emit stateChanged(cur_.state);
    return true;
}

void CommandQueue::set(CommandState s)
{
    cur_.state = s;
    emit stateChanged(s);
}

void CommandQueue::finish(bool sent, const QString& why)
{
    drain_.stop();
    awaitingPort_ = false;
    cur_.why = why;
    set(sent ? CommandState::Drained : CommandState::Failed);
    emit finished(sent, cur_.text, why);
}

// Keeps an ordinary waiting entry but drops a protected one, so a turn-off is never sent later
// unasked.
void CommandQueue::abandon(const QString& why)
{
    if (next_ && next_->kind != CommandKind::Ordinary) {
        next_.reset();
    }
    if (!active())
        return;
    // The slot is cleared only if it still holds this text and the bytes have not gone out. A
    // Written command is already past the slot.
    if (cur_.state != CommandState::Written && Ups().io.PendingCommand == cur_.text)
        Ups().io.PendingCommand.clear();
    finish(false, why);
}

void CommandQueue::refill()
{
    // On a serial path a waiting command goes back into the slot only once the port is open again.
    // Other paths retry at once.
    if (awaitingPort_ && (PolledPath() != LinkPath::Serial || Serial().isOpen())) {
        awaitingPort_ = false;
        if (Ups().io.PendingCommand.isEmpty())
            Ups().io.PendingCommand = cur_.text;
        else
            awaitingPort_ = true;  // the identity query goes first
    }
    // The waiting entry moves up only after the current one has ended and the poller's slot is
    // free.
    if (next_ && !active() && Ups().io.PendingCommand.isEmpty()) {
        cur_ = *next_;
        next_.reset();
        Ups().io.PendingCommand = cur_.text;
        emit stateChanged(cur_.state);
    }
}

void CommandQueue::wrote(bool ok, int piecesLeft, int pieces)
{
    // Reports are ignored while the entry waits for the port, so bytes the poller writes meanwhile
    // are not counted against it.
    if ((cur_.state != CommandState::Queued && cur_.state != CommandState::Piece) || awaitingPort_)
        return;  // not the queue's command (a test's, the identity query)
    if (!ok) {
        if (cur_.kind == CommandKind::Ordinary) {
            finish(false, QStringLiteral("the port did not take it"));
            return;
        }
        // Lost bytes are no turn-off: it goes again once the port is back.
        trouble::Say(
            QStringLiteral("UPS command %1 was not written (the port is away); it waits for the port").arg(cur_.text));
        awaitingPort_ = true;
        cur_.piece = 0;
        set(CommandState::Queued);
        return;
    }
    if (cur_.state == CommandState::Queued) {
        cur_.pieces = std::max(pieces, 1);
        cur_.piece = 0;
    }
    // pieces is fixed by the first report. For example, pieces 3 with piecesLeft 2 gives piece 1
    // and state Piece, and piecesLeft 0 gives Written.
    cur_.piece = cur_.pieces - piecesLeft;
    if (piecesLeft > 0) {
        set(CommandState::Piece);
        return;
    }
    set(CommandState::Written);
    if (PolledPath() != LinkPath::Serial) {
        finish(true, {});  // a report is written whole or not at all
        return;
    }
    if (!drain_.isActive()) {
        // A few character times at 2400 baud: the wait ends soon after the line does.
        constexpr int kDrainCheckMs = 20;
        drain_.setInterval(kDrainCheckMs);
        // UniqueConnection keeps repeated writes from connecting checkDrain more than once.
        QObject::connect(&drain_, &QTimer::timeout, this, &CommandQueue::checkDrain, Qt::UniqueConnection);
        drain_.start();
    }
    // Checked at once as well, so an already drained port finishes without waiting a tick.
    checkDrain();
}

void CommandQueue::checkDrain()
{
    if (cur_.state != CommandState::Written) {
        drain_.stop();
        return;
    }
    SerialLink& port = Serial();
    if (!port.isOpen()) {
        drain_.stop();
        if (cur_.kind == CommandKind::Ordinary) {
            finish(false, QStringLiteral("the port went away before it had sent it"));
            return;
        }
        trouble::Say(QStringLiteral("UPS command %1: the port went away before it had sent it; it waits for the port")
                         .arg(cur_.text));
        awaitingPort_ = true;
        set(CommandState::Queued);
        return;
    }
    // Until the output drains, the timer keeps calling back every 20 ms.
    if (port.outputDrained())
        finish(true, {});
}

void CommandQueue::dropped(const QString& why)
{
    // Only a command still waiting in the slot can be dropped. One being written or drained is
    // left to wrote and checkDrain.
    if (cur_.state == CommandState::Queued && !awaitingPort_)
        finish(false, why);
}

// Clears everything without emitting stateChanged or finished.
void CommandQueue::reset()
{
    drain_.stop();
    cur_ = {};
    next_.reset();
    awaitingPort_ = false;
}

CommandQueue& Commands() { return MonitoredLink::get().commands; }

bool QueueCommand(const QString& cmd, CommandKind kind) { return Commands().submit(cmd, kind); }

bool TurnOffWaiting() { return Commands().protectedWaiting(); }

BuiltCommand BuildCommand(UpsAction action, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const CommandFormat* row = rowOf(action, modelKey);
    // A non-null whileSelfTest text replaces the normal text during a self-test. An empty one
    // means the UPS takes no such command then.
    const char* text = row && selfTestRunning && row->whileSelfTest ? row->whileSelfTest : row ? row->text : nullptr;
    if (!text || !*text)
        return {CommandOutcome::None, {}, {}, {}};
    const ArgRange& r = row->arg;
    if (r.kind == ArgKind::None)
        return {CommandOutcome::Ready, QString::fromLatin1(text), {}, {}};
    bool changed = false;
    const QString field = r.kind == ArgKind::Delay ? delayField(arg, r, &changed) : digitField(arg, r, &changed);
    const QString name = QLatin1String(r.name);
    if (!changed)
        return {CommandOutcome::Ready, QString::fromLatin1(text).arg(field), {}, name};
    const QString why = QStringLiteral("%1 \"%2\" is outside what the UPS reads (%3)").arg(name, arg, rangeText(r));
    // An empty field only comes from a digit argument whose range does not clamp.
    if (field.isEmpty())
        return {CommandOutcome::Refused, {}, why, name};
    return {CommandOutcome::Adjusted, QString::fromLatin1(text).arg(field),
            why + QStringLiteral(": %1 is sent").arg(field), name};
}

QList<NetCommand> NetCommands(const QString& modelKey)
{
    QList<NetCommand> out;
    if (const Dialect* d = FamilyOf(modelKey).dialect)
        for (const CommandFormat& c : d->commands)
            if (c.netName)
                out.append({QString::fromLatin1(c.netName), c.action});
    return out;
}

std::optional<NetCommand> FindNetCommand(const QString& name, const QString& modelKey)
{
    for (const NetCommand& c : NetCommands(modelKey))
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return std::nullopt;
}

BuiltCommand BuildNetCommand(const NetCommand& c, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const CommandFormat* row = rowOf(c.action, modelKey);
    // A network command uses the normal text even during a self-test and only honours a row that
    // sends nothing during the test.
    const bool noneWhileTest = row && row->whileSelfTest && !*row->whileSelfTest;
    return BuildCommand(c.action, modelKey, selfTestRunning && noneWhileTest, arg);
}

QString CommandFor(UpsAction action, const QString& modelKey, bool selfTestRunning, const QString& arg)
{
    const BuiltCommand c = BuildCommand(action, modelKey, selfTestRunning, arg);
    // An adjusted argument raises trouble keyed by the lowercased argument name. A refused one is
    // only said, and its empty text goes back to the caller.
    if (c.outcome == CommandOutcome::Adjusted)
        trouble::Raise(c.argName.toLower(), c.why);
    else if (c.outcome == CommandOutcome::Refused)
        trouble::Say(QStringLiteral("UPS command not sent: ") + c.why);
    return c.text;
}

// Distinct network names for the action across all listed families, in the order first met.
QStringList NetNamesOf(UpsAction action)
{
    QStringList out;
    for (const FamilyInfo* f : ListedFamilies())
        if (f->dialect)
            for (const CommandFormat& c : f->dialect->commands)
                if (c.action == action && c.netName && !out.contains(QLatin1String(c.netName)))
                    out << QString::fromLatin1(c.netName);
    return out;
}

void SetRemoteCommandRoute(RemoteCommandRoute route) { remoteRoute = std::move(route); }

// Empty means the command may go. This is always the case off the network.
QString RemoteCommandWhyNot(UpsAction action)
{
    if (!OnNetwork())
        return {};
    if (!remoteRoute.whyNot || !remoteRoute.send)
        return QStringLiteral("NetworkNoCommands");
    return remoteRoute.whyNot(action);
}

bool MenuSelfTest() { return queue(UpsAction::SelfTest); }
bool MenuRuntimeCalibration() { return queue(UpsAction::Calibration); }
bool MenuSimulatePowerFail() { return queue(UpsAction::SimulatePowerFail); }
bool MenuTestAlarm() { return queue(UpsAction::Beeper); }

}  // namespace ups
