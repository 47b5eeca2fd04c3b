/*
 * Reads the network side of Power.INI: the UPS name peers see, server addresses written as a host,
 * host:port or bracketed IPv6 with an optional port, and whether a host is loopback. It also holds
 * a flag, set from the layer above, saying that a login password is kept there, and one signal
 * object for the whole run that carries each entered password to that layer.
 */
#include "config/serveraddress.h"

#include "config/loadconfig.h"
#include "platform/ini.h"
#include "platform/trouble.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace ups {
namespace {

// Shared by SetRemotePasswordKept and RemotePasswordKept; false until the layer above sets it.
bool passwordKept = false;

// Only text that toUInt reads whole and that lies from 1 to 65535 passes; "0", "65536", "80x" and
// empty give nullopt, so a bad port refuses the whole address rather than falling back to 3493.
std::optional<quint16> portOf(const QString& text)
{
    bool ok = false;
    const uint p = text.toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return std::nullopt;
    return static_cast<quint16>(p);
}

}  // namespace

QString NetworkUpsName()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    const QString kind = QLatin1String(trouble::kSettingKindPrefix) + QStringLiteral("Network Name");
    const QString name =
        ini::Read(PowerIniPath(), QStringLiteral("Network"), QStringLiteral("Name"), QString()).trimmed();
    // An unset name and a valid one both clear the trouble, so a name once refused and then
    // corrected withdraws the message; empty stands for "ups".
    if (name.isEmpty() || re.match(name).hasMatch()) {
        trouble::Clear(
            kind, QStringLiteral("[Network] Name \"%1\" is used").arg(name.isEmpty() ? QStringLiteral("ups") : name));
        return name.isEmpty() ? QStringLiteral("ups") : name;
    }
    trouble::Raise(kind,
                   QStringLiteral("[Network] Name: \"%1\" is not a UPS name (letters, digits, \".\", \"_\", "
                                  "\"-\"); using \"ups\"")
                       .arg(name),
                   QStringLiteral("[Network] Name"));
    return QStringLiteral("ups");
}

std::optional<HostPort> ParseServer(const QString& raw)
{
    const QString t = raw.trimmed();
    HostPort hp;
    QString port;
    // Bracket form: the host is what lies between "[" and the first "]", after which only nothing
    // or ":" with a port may follow, and the host must parse as IPv6; "[::1]:8080" gives "::1" and
    // 8080, "[::1]:" is refused.
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        hp.host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = rest.mid(1);
        if (!rest.isEmpty() && port.isEmpty())
            return std::nullopt;
        if (QHostAddress(hp.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        // Without brackets there is at most one colon, a colon needs a port after it, and the host
        // must be 1 to 253 name characters, which also refuses an empty host.
        if (t.count(QLatin1Char(':')) > 1)
            return std::nullopt;  // an IPv6 address goes in brackets
        hp.host = t.section(QLatin1Char(':'), 0, 0);
        if (t.contains(QLatin1Char(':'))) {
            port = t.section(QLatin1Char(':'), 1);
            if (port.isEmpty())
                return std::nullopt;
        }
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]{1,253}$"));
        if (!name.match(hp.host).hasMatch())
            return std::nullopt;
    }
    if (hp.host.isEmpty())
        return std::nullopt;
    // With no port written, the 3493 of HostPort stays.
    if (!port.isEmpty()) {
        const std::optional<quint16> p = portOf(port);
        if (!p)
            return std::nullopt;
        hp.port = *p;
    }
    return hp;
}

bool LoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Any name but localhost parses as a null address and so is not loopback.
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

void SetRemotePasswordKept(bool kept) { passwordKept = kept; }

bool RemotePasswordKept() { return passwordKept; }

RemoteLoginNews& RemoteLogin()
{
    // Made on the first call and kept for the run, so a listener connected once hears every later
    // emission.
    static RemoteLoginNews news;
    return news;
}

}  // namespace ups
