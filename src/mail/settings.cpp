/*
 * Reads and writes the [Mail] section of Power.INI and judges whether settings and a recipient can
 * send mail. ReadSettings keeps unusable values visible instead of guessing: a bad port becomes 0
 * and an unknown security word clears securityKnown, and Problem turns these into words for a
 * person. FirstBadField checks the dialog's raw text in its box order. LocalHost limits Security
 * none to loopback names.
 */
#include "mail/settings.h"

#include "config/loadconfig.h"
#include "mail/message.h"
#include "platform/ini.h"

#include <QStringList>
#include <algorithm>

namespace ups::mail {
namespace {

const QString kSection = QStringLiteral("Mail");

// Unset, or set to something that is no port: the caller tells them apart.
std::optional<int> portValue(const QString& text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    // "70000", "0" and "abc" all give nullopt; " 25 " gives 25.
    if (!ok || p < 1 || p > 65535)
        return std::nullopt;
    return p;
}

}  // namespace

QString SecurityName(Security s)
{
    switch (s) {
    case Security::StartTls: return QStringLiteral("starttls");
    case Security::Tls: return QStringLiteral("tls");
    case Security::None: return QStringLiteral("none");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<Security> ParseSecurity(const QString& name)
{
    const QString n = name.trimmed().toLower();
    // An empty word means StartTls, matching the Settings default; "ssl" is taken as Tls.
    if (n.isEmpty() || n == QLatin1String("starttls"))
        return Security::StartTls;
    if (n == QLatin1String("tls") || n == QLatin1String("ssl"))
        return Security::Tls;
    if (n == QLatin1String("none"))
        return Security::None;
    return std::nullopt;
}

Settings ReadSettings()
{
    const ini::Section sec = ini::ReadSection(PowerIniPath(), kSection);
    Settings s;
    s.server = sec.value(QStringLiteral("Server"), {}).trimmed();
    const QString port = sec.value(QStringLiteral("Port"), {});
    // A blank port reads as 587; a present but unusable one, such as "abc", becomes 0, which
    // Problem reports as out of range.
    s.port = port.trimmed().isEmpty() ? kDefaultPort : portValue(port).value_or(0);
    // An unknown word must not quietly become a weaker one: no mail until mended.
    const auto security = ParseSecurity(sec.value(QStringLiteral("Security"), {}));
    // An unknown word stores Tls, but securityKnown false makes Problem refuse mail until the word
    // is mended.
    s.security = security.value_or(Security::Tls);
    s.securityKnown = security.has_value();
    s.from = sec.value(QStringLiteral("From"), {}).trimmed();
    s.user = sec.value(QStringLiteral("User"), {}).trimmed();
    const auto ca = ini::ReadWhole(PowerIniPath(), kSection, QStringLiteral("CA File"), {});
    s.caFile = ca.value_or(QString()).trimmed();
    return s;
}

bool WriteSettings(const Settings& s)
{
    const QString path = PowerIniPath();
    // Each Write comes before && ok, so a failed key does not skip the ones after it; the result
    // is true only when all five succeeded.
    bool ok = ini::Write(path, kSection, QStringLiteral("Server"), OneLine(s.server).trimmed());
    ok = ini::Write(path, kSection, QStringLiteral("Port"), QString::number(s.port)) && ok;
    ok = ini::Write(path, kSection, QStringLiteral("Security"), SecurityName(s.security)) && ok;
    ok = ini::Write(path, kSection, QStringLiteral("From"), OneLine(s.from).trimmed()) && ok;
    ok = ini::Write(path, kSection, QStringLiteral("User"), OneLine(s.user).trimmed()) && ok;
    return ok;
}

bool LocalHost(const QString& host)
{
    // localhost in any case, and ::1 bare or in brackets.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1") || host == QLatin1String("[::1]"))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

namespace {

bool hostName(const QString& server)
{
    // Spaces and the characters a URL reads as path, login, query or fragment are refused, because
    // the server text goes into the server URL.
    return std::none_of(server.begin(), server.end(),
                        [](QChar c) { return c.isSpace() || c == u'/' || c == u'@' || c == u'?' || c == u'#'; });
}

}  // namespace

Field FirstBadField(const QString& recipient, const QString& server, const QString& port, const QString& sender)
{
    // Checks run in the dialog's box order, and only the first bad box is named.
    if (!PlainAddress(recipient.trimmed()))
        return Field::Recipient;
    if (server.trimmed().isEmpty() || !hostName(server.trimmed()))
        return Field::Server;
    bool number = false;
    const int n = port.trimmed().toInt(&number);
    // An empty port is allowed and means the default; "0" or "x" names the Port box.
    if (!port.trimmed().isEmpty() && (!number || n < 1 || n > 65535))
        return Field::Port;
    if (!PlainAddress(sender.trimmed()))
        return Field::Sender;
    return Field::None;
}

QString Problem(const Settings& s, const QString& recipient)
{
    // Checks run in a fixed order and report only the first problem, naming the INI key to mend.
    if (s.server.isEmpty())
        return QStringLiteral("no mail server is set ([Mail] Server)");
    if (!hostName(s.server))
        return QStringLiteral("the mail server \"%1\" is not a host name or address").arg(OneLine(s.server));
    if (!s.securityKnown)
        return QStringLiteral("[Mail] Security must be starttls, tls or none");
    // This also catches the 0 that ReadSettings stores for an unusable port.
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("[Mail] Port must be a number from 1 to 65535");
    if (s.security == Security::None && !LocalHost(s.server))
        return QStringLiteral("Security none is only allowed for a server on this machine; use starttls or tls");
    if (!PlainAddress(s.from))
        return QStringLiteral("the sender \"%1\" is not one plain address ([Mail] From)").arg(OneLine(s.from));
    if (!PlainAddress(recipient))
        return QStringLiteral("the recipient \"%1\" is not one plain address").arg(OneLine(recipient));
    return {};
}

}  // namespace ups::mail
