// Every command string the monitor sends to a UPS, by action and model key.
// "#" stands for a carriage return between two commands.
#pragma once

#include "link/dialect.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace ups {

enum class CommandOutcome {
    Ready,     // the command is built
    Adjusted,  // built with the argument brought to the nearest the UPS reads
    Refused,   // the argument is outside what the UPS reads: no command
    None,      // the model has no such command (or not in this state)
};
struct BuiltCommand {
    CommandOutcome outcome;
    QString text;  // empty unless Ready or Adjusted
    QString why;   // Adjusted, Refused: what was wrong with the argument
    QString argName;
};
// The command for `action` on `modelKey`, built and range-checked from the
// family's row. `selfTestRunning` is the SelfTest flag; `arg` is the
// "TurnOff Delay" text for TurnOff and the task's minutes character for
// TaskE.
BuiltCommand BuildCommand(UpsAction action, const QString& modelKey, bool selfTestRunning = false,
                          const QString& arg = QString());

// The commands network UPS clients may send to `modelKey`, by the names they
// know them by, in table order.
struct NetCommand {
    QString name;
    UpsAction action;
};
QList<NetCommand> NetCommands(const QString& modelKey);
// The command of the network name `name` (any case); nullopt when the model
// has none of that name.
std::optional<NetCommand> FindNetCommand(const QString& name, const QString& modelKey);
// As BuildCommand for a network command: a row's other text while a test
// runs is not taken (a cancel has a name of its own), but a row that has
// none while a test runs has none then.
BuiltCommand BuildNetCommand(const NetCommand& c, const QString& modelKey, bool selfTestRunning,
                             const QString& arg = QString());

// As BuildCommand, the text alone; empty when there is none. An adjusted or
// refused argument is said.
QString CommandFor(UpsAction action, const QString& modelKey, bool selfTestRunning = false,
                   const QString& arg = QString());

// The delay field of a Q1-style turn-off: ".2" to ".9" or "01" to "10"
// minutes, the only values such a UPS reads. Anything else is brought to the
// nearest of them (a text that is no number to "01", the dialog's own
// fallback); `changed` then says so.
QString TurnOffDelayField(const QString& minutes, bool* changed = nullptr);
// Whether the Shutdown Parameter dialog may store `minutes` as it is.
bool TurnOffDelayValid(const QString& minutes);

enum class CommandKind {
    Ordinary,  // replace one another in the one slot
    TurnOff,   // once queued, nothing displaces it until it has gone
    Cancel,    // withdraws a turn-off; as safe from displacement
};

// Where the queue's command is. Drained and Failed are outcomes.
enum class CommandState {
    Idle,     // nothing of the queue's own waits or goes out
    Queued,   // waits for the next cycle (after a failed write: for the port)
    Piece,    // over USB: piece k of n has gone, the rest waits in the slot
    Written,  // every byte handed to the port
    Drained,  // the port has sent the last byte
    Failed,   // not sent; failure() says why
};

// The command path: one command at a time, from a menu, a task, the
// shutdown sequence or a network client, into PendingCommand for the polling
// cycle, which reports each write back. A turn-off or its cancel, once in,
// is never displaced; a command given while another is half sent waits until
// that one has gone whole.
class CommandQueue final : public QObject {
    Q_OBJECT
public:
    // A typed command in; false when refused (said on standard error).
    bool submit(const QString& text, CommandKind kind = CommandKind::Ordinary);
    CommandState state() const { return cur_.state; }
    QString text() const { return cur_.text; }
    CommandKind kind() const { return cur_.kind; }
    int piece() const { return cur_.piece; }
    int pieces() const { return cur_.pieces; }
    QString failure() const { return cur_.why; }
    // A turn-off or cancel is in and has not yet been written whole.
    bool protectedWaiting() const;
    // Gives up the command if it has not gone: it ends Failed with `why`.
    void abandon(const QString& why);

    // The cycle's side. Before a send: a command held back (behind another's
    // pieces, or for a port that was away) goes into the slot.
    void refill();
    // After each send of the slot's command: whether the port took it, and
    // over USB the pieces still to go of how many.
    void wrote(bool ok, int piecesLeft = 0, int pieces = 1);
    // The slot's command could not be sent at all (too long for the link).
    void dropped(const QString& why);
    void reset();

signals:
    void stateChanged(ups::CommandState state);
    // Drained (sent) or Failed, once per command.
    void finished(bool sent, const QString& text, const QString& why);

private:
    struct Entry {
        QString text;
        CommandKind kind = CommandKind::Ordinary;
        CommandState state = CommandState::Idle;
        int piece = 0;
        int pieces = 0;
        QString why;
    };
    void set(CommandState s);
    void finish(bool sent, const QString& why);
    void checkDrain();
    bool active() const;

    Entry cur_;
    std::optional<Entry> next_;  // waits while cur_ goes out in pieces
    bool awaitingPort_ = false;  // a protected command whose write failed
    QTimer drain_;
};
CommandQueue& Commands();

// Submits `cmd` to the command queue (see CommandQueue::submit).
bool QueueCommand(const QString& cmd, CommandKind kind = CommandKind::Ordinary);
// A turn-off is queued and not yet wholly sent.
bool TurnOffWaiting();

// Every name network clients know `action` by, over all families, in table
// order without repeats (a calibration is a deep test on some).
QStringList NetNamesOf(UpsAction action);

// Where the UPS is read from another server, the Diagnostics items go to
// that server; the network client installs the way there.
struct RemoteCommandRoute {
    // The panel caption row saying why `action` cannot be sent now; empty
    // when it can.
    std::function<QString(UpsAction)> whyNot;
    // Sends `action`; the server's answer is told to the person.
    std::function<void(UpsAction)> send;
};
void SetRemoteCommandRoute(RemoteCommandRoute route);
// The caption row saying why a Diagnostics item is greyed on the network;
// empty when it is not greyed (or the UPS is on a cable).
QString RemoteCommandWhyNot(UpsAction action);

// Diagnostics menu handlers: queue the model's command (on the network, send
// it to the server); false when it was refused (a turn-off waits, the server
// does not offer it). A model without the command queues nothing.
bool MenuSelfTest();
bool MenuRuntimeCalibration();
bool MenuSimulatePowerFail();
bool MenuTestAlarm();

}  // namespace ups
