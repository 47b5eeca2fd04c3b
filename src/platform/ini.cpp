/*
 * Reads and edits INI files made of sections and key=value lines, matching names
 * case-insensitively and keeping each file's encoding, byte-order mark and line ending. Every call
 * loads the whole file through readBounded and load, which also raise or clear one trouble entry
 * per path. Readers search the lines with findSection and keyOf; writers edit the line list and
 * pass it to save. A refused or damaged file is never written, and a missing file reads as empty,
 * so Update creates it.
 */
#include "platform/ini.h"

#include "platform/trouble.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ups::ini {
namespace {

// Missing is ENOENT or ENOTDIR. Refused is any other open failure, a non-regular file, a file over
// kMaxFileBytes, or a read error.
enum class Loaded { Ok, Missing, Refused };

// The file as lines, with what save needs to write them back the same way.
struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    bool bom = false;
    bool damaged = false;  // not valid in its encoding: read, never rewritten
};

// One trouble entry per path, so a later clean load clears only that file's warning.
QString troubleKind(const QString& path) { return QStringLiteral("ini ") + path; }

// Reads a regular file of at most kMaxFileBytes. The open does not wait on a
// FIFO, and the type is checked on the opened file, not on its name.
Loaded readBounded(const QString& path, QByteArray& data, QString& why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Loaded::Missing;
        why = qt_error_string(errno);
        return Loaded::Refused;
    }
    QFile f;
    // AutoCloseHandle hands fd to the QFile from here on; only a failed open leaves it to be
    // closed here.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = f.errorString();
        return Loaded::Refused;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("not a regular file");
        return Loaded::Refused;
    }
    // The size can be wrong (files under /proc) or grow while we read.
    data = st.st_size > kMaxFileBytes ? QByteArray() : f.read(kMaxFileBytes + 1);
    // Reading one byte past the cap catches a file larger than fstat said; in either case no data
    // is returned.
    if (st.st_size > kMaxFileBytes || data.size() > kMaxFileBytes) {
        data.clear();
        why = QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes);
        return Loaded::Refused;
    }
    if (f.error() != QFileDevice::NoError) {
        why = f.errorString();
        return Loaded::Refused;
    }
    return Loaded::Ok;
}

Loaded load(const QString& path, Lines& out)
{
    QByteArray data;
    QString why;
    const Loaded state = readBounded(path, data, why);
    if (state == Loaded::Refused) {
        trouble::Raise(
            troubleKind(path),
            QStringLiteral("%1 is not read (%2): its settings are not used and it is not rewritten").arg(path, why));
        return state;
    }
    // A missing file skips decoding, so out keeps its defaults: no lines, UTF-8, "\n" and no mark.
    if (state == Loaded::Ok) {
        const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(data);
        out.bom = marked.has_value();
        // A detected encoding counts as a byte-order mark to write back; with none, the text is
        // taken as UTF-8.
        out.encoding = marked.value_or(QStringConverter::Utf8);
        QStringDecoder decode(out.encoding);  // drops the byte-order mark
        QString text = decode(data);
        out.damaged = decode.hasError();
        // One CRLF anywhere makes save end every line with CRLF.
        if (text.contains(QLatin1String("\r\n")))
            out.eol = QStringLiteral("\r\n");
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        out.lines = text.split(QLatin1Char('\n'));
        // The final break leaves an empty last piece; dropping it lets save, which ends every
        // line, reproduce the file. "a\nb\n" gives a and b and is written back as "a\nb\n", while
        // "a\nb" gains a final break.
        if (!out.lines.isEmpty() && out.lines.last().isEmpty())
            out.lines.removeLast();
    }
    // Missing and clean files both clear the path's entry.
    if (out.damaged)
        trouble::Raise(troubleKind(path),
                       QStringLiteral("%1 is not valid %2: what cannot be decoded reads as \uFFFD, and the file is "
                                      "not rewritten")
                           .arg(path, QString::fromLatin1(QStringConverter::nameForEncoding(out.encoding))));
    else
        trouble::Clear(troubleKind(path), QStringLiteral("%1 is no longer refused").arg(path));
    return state;
}

bool save(const QString& path, const Lines& in)
{
    if (in.damaged)
        return false;
    // QSaveFile replaces the file only at commit, so a failed or short write leaves the old file
    // in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // One encoder serves all lines, so WriteBom puts a single mark at the start.
    QStringEncoder encode(in.encoding, in.bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    QByteArray data;
    for (const QString& l : in.lines) {
        data += encode(l);
        data += encode(in.eol);
    }
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

// "[name]" -> name, else null string.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    // Text after the first ']' is ignored: "[ Power ] x" gives "Power".
    if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']')))
        return t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
    return {};
}

bool keyOf(const QString& line, QString& key, QString& value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return false;
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    // Only the first '=' splits the line: "a = b = c" gives key "a" and value "b = c", both
    // trimmed.
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index range [begin, end) of the body of the section, or begin = -1.
void findSection(const QStringList& lines, const QString& section, int& header, int& end)
{
    // Only the first section of that name counts, and end is the next header after it. For "[A]",
    // "x=1", "[B]" and "a", header is 0 and end is 2.
    header = -1;
    end = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines[i]);
        if (s.isNull())
            continue;
        if (header >= 0) {
            end = i;
            return;
        }
        if (same(s, section))
            header = i;
    }
}

bool hasBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

// The first value of `key` in the first `section`, uncut; `def` when missing.
QString readValue(const QString& path, const QString& section, const QString& key, const QString& def)
{
    Lines f;
    // A refused or missing file yields def; a damaged file is still searched.
    if (load(path, f) != Loaded::Ok)
        return def;
    int header, end;
    findSection(f.lines, section, header, end);
    if (header < 0)
        return def;
    for (int i = header + 1; i < end; ++i) {
        QString k, v;
        if (keyOf(f.lines[i], k, v) && same(k, key))
            return v;
    }
    return def;
}

}  // namespace

QString Read(const QString& path, const QString& section, const QString& key, const QString& def)
{
    // Keeps at most kIniBuffer - 1 characters, def included.
    return readValue(path, section, key, def).left(kIniBuffer - 1);
}

std::optional<QString> ReadWhole(const QString& path, const QString& section, const QString& key, const QString& def)
{
    QString value = readValue(path, section, key, def);
    // A longer value is reported and gives nullopt instead of a cut value.
    if (value.size() <= kLongValue)
        return value;
    trouble::Say(QStringLiteral("%1: [%2] %3 is longer than %4 characters and is not used")
                     .arg(path, section, key)
                     .arg(kLongValue));
    return std::nullopt;
}

QString Section::value(const QString& key, const QString& def) const
{
    // Keys were stored case-folded, so the lookup folds too; the value is cut as Read cuts it.
    return values_.value(key.toCaseFolded(), def).left(kIniBuffer - 1);
}

QString Section::whole(const QString& key, const QString& def) const { return values_.value(key.toCaseFolded(), def); }

Section ReadSection(const QString& path, const QString& section) { return ReadSections(path, {section}).front(); }

QList<Section> ReadSections(const QString& path, const QStringList& sections)
{
    // Each result sits at its name's index, left empty when the file cannot be loaded or the
    // section is absent.
    QList<Section> out(sections.size());
    Lines f;
    if (load(path, f) != Loaded::Ok)
        return out;
    for (qsizetype n = 0; n < sections.size(); ++n) {
        int header, end;
        findSection(f.lines, sections[n], header, end);
        if (header < 0)
            continue;
        Section& s = out[n];
        for (int i = header + 1; i < end; ++i) {
            QString k, v;
            // The first of duplicate keys wins, as with Read.
            if (keyOf(f.lines[i], k, v) && !s.values_.contains(k.toCaseFolded()))
                s.values_.insert(k.toCaseFolded(), v);
        }
    }
    return out;
}

bool Write(const QString& path, const QString& section, const QString& key, const QString& value)
{
    return Update(path, section, {{key, value}});
}

bool Update(const QString& path, const QString& section, const QList<KeyChange>& changes)
{
    // Every argument is checked before loading, so one bad change among several writes none of
    // them. A break would split a line, and '=' in a key would move where the key ends.
    if (hasBreak(section) || section.contains(QLatin1Char(']')) || section.trimmed().isEmpty())
        return false;
    for (const auto& [key, value] : changes)
        if (hasBreak(key) || key.contains(QLatin1Char('=')) || key.trimmed().isEmpty() || (value && hasBreak(*value)))
            return false;
    Lines f;
    // A missing file passes: the section is appended to its empty list, and save creates the file.
    if (load(path, f) == Loaded::Refused || f.damaged)
        return false;  // never replace a file that could not be read whole
    bool changed = false;
    for (const auto& [key, value] : changes) {
        int header, end;
        // Searched again for each change, since earlier changes shift the lines.
        findSection(f.lines, section, header, end);
        if (!value) {
            // Walking backwards keeps unvisited indexes valid after removeAt and removes every
            // duplicate of the key.
            for (int i = end - 1; header >= 0 && i > header; --i) {
                QString k, v;
                if (keyOf(f.lines[i], k, v) && same(k, key)) {
                    f.lines.removeAt(i);
                    changed = true;
                }
            }
            continue;
        }
        const QString line = key + QLatin1Char('=') + *value;
        if (header < 0) {
            f.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            f.lines.append(line);
            changed = true;
            continue;
        }
        // Without a match, lastKey ends on the body's last key line, or on the header, so blank
        // lines and comments closing the section stay below. For "[A]", "x=1", "", "[B]", adding
        // y=2 inserts at index 2.
        int at = -1, lastKey = header;
        for (int i = header + 1; i < end && at < 0; ++i) {
            QString k, v;
            if (keyOf(f.lines[i], k, v)) {
                lastKey = i;
                if (same(k, key))
                    at = i;
            }
        }
        if (at < 0) {
            f.lines.insert(lastKey + 1, line);
            changed = true;
        } else {
            QString k, v;
            keyOf(f.lines[at], k, v);
            // Only the first duplicate is rewritten; an equal value, compared trimmed, leaves the
            // file as it is.
            if (v != *value) {
                f.lines[at] = line;
                changed = true;
            }
        }
    }
    // No change means no write, which counts as success.
    return !changed || save(path, f);
}

bool DeleteKey(const QString& path, const QString& section, const QString& key)
{
    Lines f;
    const Loaded state = load(path, f);
    // A missing file counts as done and a refused one fails; a damaged file reaches save, which
    // refuses it.
    if (state != Loaded::Ok)
        return state == Loaded::Missing;
    int header, end;
    findSection(f.lines, section, header, end);
    if (header < 0)
        return true;
    bool changed = false;
    for (int i = end - 1; i > header; --i) {
        QString k, v;
        if (keyOf(f.lines[i], k, v) && same(k, key)) {
            f.lines.removeAt(i);
            changed = true;
        }
    }
    return changed ? save(path, f) : true;
}

}  // namespace ups::ini
