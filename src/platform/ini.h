// Private-profile (INI) files: sections and keys match without regard to
// case, values are text, files are UTF-8.
#pragma once

#include <QString>

namespace ups::ini {

// Size of the one shared read buffer: a value comes back cut to one less.
constexpr int kIniBuffer = 100;

// The value of `key` in `section`, or `def` when the file, section or key is
// missing; at most kIniBuffer - 1 characters either way.
QString Read(const QString& path, const QString& section, const QString& key, const QString& def);

// Sets the key, creating file and section as needed. The file is replaced
// atomically. A section, key or value holding a line break (or a key holding
// '=', a section holding ']') is refused and nothing is written.
bool Write(const QString& path, const QString& section, const QString& key, const QString& value);

// Removes the key; true when the file is as asked afterwards.
bool DeleteKey(const QString& path, const QString& section, const QString& key);

}  // namespace ups::ini
