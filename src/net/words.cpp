#include "net/words.h"

namespace ups::net {

std::optional<QStringList> SplitWords(QByteArrayView line)
{
    QStringList words;
    QByteArray word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (++i >= line.size())
                return std::nullopt;
            word += line[i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty word
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord)
                words.append(QString::fromUtf8(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(QString::fromUtf8(word));
    return words;
}

QByteArray Quoted(const QString& value)
{
    QByteArray out;
    const QByteArray raw = value.toUtf8();
    out.reserve(raw.size() + 2);
    out += '"';
    for (const char c : raw) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A line break inside a value would start a reply line of its own.
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    out += '"';
    return out;
}

}  // namespace ups::net
