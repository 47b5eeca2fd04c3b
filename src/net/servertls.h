// The server's side of STARTTLS: its certificate and private key, from PEM
// files named in [Network] Certificate= and Key= (the key may sit in the
// certificate's file, then that file is the private one).
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace ups::net {

// Ready to encrypt connections, or nullopt with `why` set. The key file is
// refused when anyone but the monitor's user can read it (or write it, or it
// is a link): a key others can read is a key others have.
std::optional<QSslConfiguration> LoadServerTls(const QString& certificatePath, const QString& keyPath, QString* why);

}  // namespace ups::net
