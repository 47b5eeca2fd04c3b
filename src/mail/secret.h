// Passwords (the mail login's, the MQTT broker's), kept out of Power.INI and
// every log: in the desktop's secret store when one runs, else in a file of
// their own in the program folder (mode 0600, refused when others can read
// it). Every call answers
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

// Which password: its key in the desktop's store and its file's name.
struct SecretSlot {
    const char* key;
    const char* file;  // "\\name", appended to the program folder
};
inline constexpr SecretSlot kMailSecret{"mail password", "\\mail.secret"};

QString SecretFilePath(const SecretSlot& slot = kMailSecret);

// Stores the password (an empty one removes it from both places).
// `done` runs later, on the event loop, unless `context` is gone.
void StorePassword(const QString& password, QObject* context, std::function<void(const SecretSaved&)> done,
                   const SecretSlot& slot = kMailSecret);

// The stored password, or nullopt with the reason (empty when there is
// simply none).
void LoadPassword(QObject* context, std::function<void(const std::optional<QString>&, const QString& error)> done,
                  const SecretSlot& slot = kMailSecret);

// Tests: whether the desktop store is tried at all (it is only when a
// session bus is there).
void SetKeychainAllowed(bool allowed);
bool KeychainAllowed();

}  // namespace ups::mail
