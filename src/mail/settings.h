// How the monitor reaches its mail server: section [Mail] of Power.INI.
// The password is never kept there (see secret.h).
#pragma once

#include <QString>
#include <optional>

namespace ups::mail {

enum class Security { StartTls, Tls, None };

struct Settings {
    QString server;
    int port = 587;
    Security security = Security::StartTls;
    QString from;
    QString user;               // empty: no login
    QString caFile;             // a private server's certificate authority; empty: the system's
    bool securityKnown = true;  // false: [Mail] Security held a word we do not know
};

constexpr int kDefaultPort = 587;

// "starttls", "tls", "none".
QString SecurityName(Security s);
std::optional<Security> ParseSecurity(const QString& name);

// [Mail] of Power.INI; missing keys read as the defaults. A port or
// security word that cannot be used is reported by Problem().
Settings ReadSettings();
bool WriteSettings(const Settings& s);

// Why mail cannot go out with these settings and this recipient, in words
// for a person; empty when it can.
QString Problem(const Settings& s, const QString& recipient);

// The boxes of the Broadcast dialog that mail needs, in its order.
enum class Field { None, Recipient, Server, Port, Sender };
// The first box whose text mail could not go out with: an address that is
// not one plain address (name@domain), no server or one that is not a host
// name, a port that is not 1 to 65535 (empty: the default).
Field FirstBadField(const QString& recipient, const QString& server, const QString& port, const QString& sender);

// True for a host name that can only be this machine.
bool LocalHost(const QString& host);

}  // namespace ups::mail
