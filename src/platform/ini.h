// Private-profile (INI) files: sections and keys match without regard to
// case, values are text. Files are UTF-8, or UTF-16 when they begin with its
// byte-order mark; a rewrite keeps the encoding.
//
// Only a regular file of at most kMaxFileBytes is read. A file that is
// refused (a FIFO, a device, too large, unreadable) reads as missing and is
// never rewritten; so is one that is not valid in its encoding, which is read
// as far as it goes. Either is said on standard error once, and once more
// when the file reads cleanly again.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <optional>
#include <utility>

namespace ups::ini {

// Size of the one shared read buffer: a value comes back cut to one less.
constexpr int kIniBuffer = 100;
// Longest value ReadWhole gives; paths and command lines fit.
constexpr int kLongValue = 4096;
// A settings file is a few kilobytes; anything past this is not one.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The value of `key` in `section`, or `def` when the file, section or key is
// missing; at most kIniBuffer - 1 characters either way.
QString Read(const QString& path, const QString& section, const QString& key, const QString& def);

// The whole value, for paths and command lines that must never be used cut.
// A value longer than kLongValue is refused: nullopt, said on standard error.
std::optional<QString> ReadWhole(const QString& path, const QString& section, const QString& key, const QString& def);

// One section read in a single pass, for a reader that looks up many keys.
class Section {
public:
    // As Read would give it.
    QString value(const QString& key, const QString& def) const;
    // Uncut, for an editor that writes the value back.
    QString whole(const QString& key, const QString& def) const;

private:
    friend Section ReadSection(const QString& path, const QString& section);
    friend QList<Section> ReadSections(const QString& path, const QStringList& sections);
    // Several sections from one reading of the file, in the order asked.
    QList<Section> ReadSections(const QString& path, const QStringList& sections);
    QHash<QString, QString> values_;  // case-folded key -> first value
};
Section ReadSection(const QString& path, const QString& section);
// Several sections from one reading of the file, in the order asked.
QList<Section> ReadSections(const QString& path, const QStringList& sections);

// Sets the key, creating file and section as needed. The file is replaced
// atomically. A section, key or value holding a line break (or a key holding
// '=', a section holding ']') is refused and nothing is written.
bool Write(const QString& path, const QString& section, const QString& key, const QString& value);

// Removes the key; true when the file is as asked afterwards.
bool DeleteKey(const QString& path, const QString& section, const QString& key);

// Several keys of one section set (a value) or removed (nullopt) in one
// atomic replacement of the file, in the order given: a key already there
// keeps its line, a new one follows the section's last key. A key whose
// value is already the one asked keeps its line byte for byte, and a file
// that nothing changes is not rewritten. Refused as a whole, writing
// nothing, where Write would refuse one of them.
using KeyChange = std::pair<QString, std::optional<QString>>;
bool Update(const QString& path, const QString& section, const QList<KeyChange>& changes);

}  // namespace ups::ini
