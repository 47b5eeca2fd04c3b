// The mail login's password, kept out of Power.INI and every log: in the
// desktop's secret store when one runs, else in mail.secret in the program
// folder (mode 0600, refused when others can read it). Every call answers
// through the event loop and never blocks it for long: a store that does
// not answer within kKeychainWaitMs counts as absent.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ups::mail {

constexpr int kKeychainWaitMs = 3000;

enum class SecretPlace { Keychain, File, Nowhere };

struct SecretSaved {
    SecretPlace place = SecretPlace::Nowhere;
    QString error;  // why Nowhere
};

// Where one password is kept: its key in the desktop store and its file
// name in the program folder.
struct SecretSlot {
    QString key;
    QString fileName;  // "\\name.secret"
};
extern const SecretSlot kMailSecret;
extern const SecretSlot kRemoteSecret;  // the login to a network UPS server

QString SecretFilePath(const SecretSlot& slot);
QString SecretFilePath();  // the mail password's

// Stores the password (an empty one removes it from both places).
// `done` runs later, on the event loop, unless `context` is gone.
void StorePassword(const QString& password, QObject* context, const std::function<void(const SecretSaved&)>& done);

// The stored password, or nullopt with the reason (empty when there is
// simply none).
void LoadPassword(QObject* context,
                  const std::function<void(const std::optional<QString>&, const QString& error)>& done);

// The same for another slot than the mail password's.
void StorePassword(const SecretSlot& slot, const QString& password, QObject* context,
                   const std::function<void(const SecretSaved&)>& done);
void LoadPassword(const SecretSlot& slot, QObject* context,
                  const std::function<void(const std::optional<QString>&, const QString& error)>& done);

// Tests: whether the desktop store is tried at all (it is only when a
// session bus is there).
void SetKeychainAllowed(bool allowed);
bool KeychainAllowed();

}  // namespace ups::mail
