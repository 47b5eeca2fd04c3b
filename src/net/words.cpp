#include "net/words.h"

namespace ups::net {

// As the protocol's peers read a line: a quote opens a word only at its
// start and closes it wherever it comes next; inside a bare word it is
// kept as it is.
std::optional<QStringList> SplitWords(QByteArrayView line, bool hashComments)
{
    QStringList words;
    QByteArray word;
    bool inWord = false;
    bool quoted = false;
    const auto endWord = [&] {
        if (inWord)
            words.append(QString::fromUtf8(word));
        word.clear();
        inWord = false;
        quoted = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (++i >= line.size())
                return std::nullopt;
            word += line[i];
            inWord = true;
        } else if (quoted) {
            if (c == '"')
                endWord();
            else
                word += c;
        } else if (c == '"' && !inWord) {
            quoted = true;
            inWord = true;  // "" is an empty word
        } else if (hashComments && c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            endWord();
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    endWord();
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
