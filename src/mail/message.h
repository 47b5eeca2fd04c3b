// One alert mail as it goes on the wire: headers that nothing the user typed
// can add to, and a UTF-8 body that survives any server.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ups::mail {

// True when `address` is one plain address (local@domain), nothing around it:
// no display name, no list, no spaces or line breaks.
bool PlainAddress(const QString& address);

struct Message {
    QString from;  // plain addresses, checked by the caller
    QString to;
    QString subject;          // any text; line breaks become spaces
    QString body;             // any text; line ends are normalised
    QDateTime date;           // the Date header
    QString messageIdDomain;  // right side of the Message-ID
};

// The message in internet format, CRLF line ends. Non-ASCII subjects are
// encoded words, the body is base64 UTF-8, so no text reaches a header.
QByteArray Render(const Message& m);

// A text as one header-safe line: every CR, LF and other control character
// becomes a space.
QString OneLine(const QString& text);

}  // namespace ups::mail
