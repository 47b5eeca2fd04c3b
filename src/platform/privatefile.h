// Small files only the user may read (a stored password): created with
// mode 0600 and refused when anyone else can read them.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ups {

// Replaces the file atomically; the new file is never readable by others,
// not even for a moment. `error` says why when it returns false.
bool WritePrivateFile(const QString& path, const QByteArray& content, QString* error);

// The content, or nullopt with `error` set: missing (error empty), a
// symbolic link (never followed), owned by anyone but the monitor's
// effective user, readable or writable by group or others, not a regular
// file, too large. The checks are made on the opened file itself.
std::optional<QByteArray> ReadPrivateFile(const QString& path, QString* error);

}  // namespace ups
