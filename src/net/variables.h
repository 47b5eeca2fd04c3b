// What the network server tells of the UPS: its variables as the protocol
// names them, taken from the status record between poll cycles.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace ups::net {

struct Variable {
    QString name;
    QString value;
    bool number;  // a reading; else a text
};

// The variables the model family provides, sorted by name. `forcedShutdown`
// puts FSD into ups.status.
QList<Variable> UpsVariables(bool forcedShutdown);

// One of them, looked up without regard to case; nullopt when not provided.
std::optional<Variable> UpsVariable(const QString& name, bool forcedShutdown);

// The link to the UPS is lost (or not yet made): readings are not to be
// trusted, and clients must hear so.
bool DataStale();

// A short description of a variable this server may give; empty if none.
QString VariableDescription(const QString& name);

// The UPS's commands that clients may send, by the names they know them by.
struct OfferedCommand {
    QString name;
    bool turnOff;  // switches the UPS's output off
};
QList<OfferedCommand> OfferedCommands();
// One of them, looked up without regard to case.
std::optional<OfferedCommand> FindOfferedCommand(const QString& name);
// A short description of a command; empty if none.
QString CommandDescription(const QString& name);

}  // namespace ups::net
