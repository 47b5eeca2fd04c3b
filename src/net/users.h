// The users of the network server, kept in upsmonitor.users in the program
// folder:
//
//   # comment
//   [name]
//       password = "secret"
//       upsmon secondary     (may LOGIN)
//       upsmon primary       (may also claim PRIMARY and set FSD)
//       instcmds = test.battery.start.quick beeper.toggle   (or "all"; the
//                            UPS turn-off also needs upsmon primary)
//
// The file holds passwords, so it is refused unless it is the monitor's
// user's own regular file that no one else may read or write, and never read
// through a symbolic link; that is said on standard error.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ups::net {

struct Rights {
    bool login = false;
    bool primary = false;  // PRIMARY and FSD
    bool allCommands = false;
    QStringList commands;  // instant commands by name, lower case
    bool mayCommand(const QString& name) const { return allCommands || commands.contains(name.toLower()); }
};

// The rights of `user` when `password` is theirs; nullopt when the user is
// unknown, the password wrong, or the file missing or refused.
std::optional<Rights> Authenticate(const QString& user, const QString& password);

// The users file's path.
QString UsersPath();

// Equal without taking a time that depends on where they differ.
bool SameSecret(const QString& a, const QString& b);

}  // namespace ups::net

namespace ups::net {
// Looks at the file once, so a refused file is said when the server starts.
void CheckUsersFile();
}  // namespace ups::net
