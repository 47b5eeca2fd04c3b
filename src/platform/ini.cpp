#include "platform/ini.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace ups::ini {
namespace {

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
};

bool load(const QString& path, Lines& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.contains(QLatin1String("\r\n")))
        out.eol = QStringLiteral("\r\n");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.lines = text.split(QLatin1Char('\n'));
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return true;
}

bool save(const QString& path, const Lines& in)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString& l : in.lines) {
        data += l.toUtf8();
        data += in.eol.toUtf8();
    }
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

// "[name]" -> name, else null string.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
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
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index range [begin, end) of the body of the section, or begin = -1.
void findSection(const QStringList& lines, const QString& section, int& header, int& end)
{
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

}  // namespace

QString Read(const QString& path, const QString& section, const QString& key, const QString& def)
{
    QString value = def;
    Lines f;
    if (load(path, f)) {
        int header, end;
        findSection(f.lines, section, header, end);
        if (header >= 0) {
            for (int i = header + 1; i < end; ++i) {
                QString k, v;
                if (keyOf(f.lines[i], k, v) && same(k, key)) {
                    value = v;
                    break;
                }
            }
        }
    }
    return value.left(kIniBuffer - 1);
}

bool Write(const QString& path, const QString& section, const QString& key, const QString& value)
{
    if (hasBreak(section) || hasBreak(key) || hasBreak(value) || section.contains(QLatin1Char(']')) ||
        key.contains(QLatin1Char('=')) || key.trimmed().isEmpty() || section.trimmed().isEmpty())
        return false;
    Lines f;
    if (!load(path, f) && QFile::exists(path))
        return false;  // exists but unreadable: never replace it blind
    int header, end;
    findSection(f.lines, section, header, end);
    const QString line = key + QLatin1Char('=') + value;
    if (header < 0) {
        f.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        f.lines.append(line);
        return save(path, f);
    }
    int lastKey = header;
    for (int i = header + 1; i < end; ++i) {
        QString k, v;
        if (keyOf(f.lines[i], k, v)) {
            if (same(k, key)) {
                f.lines[i] = line;
                return save(path, f);
            }
            lastKey = i;
        }
    }
    f.lines.insert(lastKey + 1, line);
    return save(path, f);
}

bool DeleteKey(const QString& path, const QString& section, const QString& key)
{
    Lines f;
    if (!load(path, f))
        return !QFile::exists(path);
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
