// Following a UPS that another machine's network UPS server reports: the
// [Remote] settings, and what the server's variables mean for the status
// record.
#pragma once

#include "config/serveraddress.h"
#include "link/sample.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace ups::net {

enum class RemoteRole {
    Watch,      // reads only: no login, no shutdown of its own
    Secondary,  // logs in as upsmon's secondaries do and shuts down with the UPS
};

enum class RemoteSecurity { StartTls, None };

struct RemoteSettings {
    HostPort server{QStringLiteral("127.0.0.1"), 3493};
    QString ups = QStringLiteral("ups");
    QString user;
    RemoteRole role = RemoteRole::Watch;
    int deadTimeS = 15;
    RemoteSecurity security = RemoteSecurity::None;
    QString caFile;  // empty: the system's store
    bool operator==(const RemoteSettings&) const = default;
};

// The [Remote] section of Power.INI. What cannot be used is put in
// `problems` with what is used instead.
RemoteSettings ReadRemoteSettings(QStringList* problems);

// A status record from one answer to LIST VAR (name -> value). The
// readings, the identity and every flag but CommOk are set; a variable the
// server does not give leaves its reading at 0.
UpsSample RemoteSample(const QHash<QString, QString>& vars);
// The same, committed.
void ApplyRemoteVariables(const QHash<QString, QString>& vars);

// The words of ups.status, upper case.
QStringList StatusWords(const QHash<QString, QString>& vars);

}  // namespace ups::net
