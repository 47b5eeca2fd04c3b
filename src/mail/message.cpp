/*
 * Builds the text of one alert mail and checks the addresses it carries. PlainAddress accepts a
 * strict subset of addresses: a local part of atext characters and single inner dots, and a domain
 * of letter, digit and hyphen labels. Render turns a Message into CRLF text: fixed headers, each
 * user field passed through OneLine, a fresh random Message-ID, a subject sent as an encoded word
 * when not ASCII, and a base64 UTF-8 body.
 */
#include "mail/message.h"

#include <QLocale>
#include <QUuid>

namespace ups::mail {
namespace {

bool atext(QChar c)
{
    // Non-ASCII is refused before the cast to char, so a wide character cannot be truncated into
    // an allowed one.
    if (c.unicode() >= 0x80)
        return false;
    const char a = static_cast<char>(c.unicode());
    return (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') ||
           QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(a);
}

bool domainLabel(QStringView label)
{
    // A label is 1 to 63 characters and neither starts nor ends with a hyphen; an empty label
    // comes from a leading, trailing or doubled dot, so "host." fails.
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'))
            return false;
    }
    return true;
}

// RFC 5322 wants the English names whatever the locale.
QByteArray rfcDate(const QDateTime& t)
{
    const QLocale c = QLocale::c();
    // Seconds east of UTC turned into ±hhmm; for -19800, abs is 19800, 19800/3600 = 5 and
    // (19800%3600)/60 = 30, giving "-0530".
    const int offset = t.offsetFromUtc();
    const int abs = offset < 0 ? -offset : offset;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? u'-' : u'+')
                             .arg(abs / 3600, 2, 10, QLatin1Char('0'))
                             .arg((abs % 3600) / 60, 2, 10, QLatin1Char('0'));
    return (c.toString(t, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

QByteArray encodedWord(const QString& text)
{
    bool ascii = true;
    // Only characters below 0x7f keep the subject as plain text; any other character sends the
    // whole subject as one base64 encoded word.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x7f;
    if (ascii)
        return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

}  // namespace

bool PlainAddress(const QString& address)
{
    if (address.size() > 254)
        return false;
    const qsizetype at = address.lastIndexOf(u'@');
    // Exactly one @, neither first nor last: "a@b@c" fails because the first and last @ differ.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@') != at)
        return false;
    const QStringView local = QStringView(address).left(at);
    // The local part is not empty here (at > 0), is at most 64 characters, and has no leading,
    // trailing or doubled dot.
    if (local.size() > 64 || local.front() == u'.' || local.back() == u'.' || local.contains(u".."))
        return false;
    for (QChar c : local)
        if (c != u'.' && !atext(c))
            return false;
    for (QStringView label : QStringView(address).mid(at + 1).split(u'.'))
        if (!domainLabel(label))
            return false;
    return true;
}

QString OneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return out;
}

QByteArray Render(const Message& m)
{
    QString body = m.body;
    // CRLF is folded first so it does not become two breaks; "a\r\nb\rc" becomes "a\nb\nc", then
    // every LF becomes CRLF.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QByteArray encoded = body.replace(u'\n', QLatin1String("\r\n")).toUtf8().toBase64();
    QByteArray wrapped;
    // Base64 lines of at most 76 characters, each ending in CRLF.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.mid(i, 76) + "\r\n";

    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray out;
    out += "Date: " + rfcDate(m.date) + "\r\n";
    // Addresses go between angle brackets with no display name; OneLine keeps a stray line break
    // from ending the header early.
    out += "From: <" + OneLine(m.from).toUtf8() + ">\r\n";
    out += "To: <" + OneLine(m.to).toUtf8() + ">\r\n";
    out += "Subject: " + encodedWord(OneLine(m.subject)) + "\r\n";
    out += "Message-ID: <" + id + "@" + OneLine(m.messageIdDomain).toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    out += wrapped;
    return out;
}

}  // namespace ups::mail
