/*
 * Turns the [Remote] section of Power.INI into RemoteSettings and one LIST VAR answer into a
 * UpsSample. Each unusable setting falls back to its default and is reported through the optional
 * problems list. The number and text helpers try several variable names in order, so one field can
 * come from whichever name the server gives. The kFlagWords table turns ups.status words into
 * flags, and ApplyRemoteVariables commits the sample that RemoteSample builds.
 */
#include "net/remote.h"

#include "config/loadconfig.h"
#include "link/sample.h"
#include "link/status.h"
#include "platform/ini.h"

#include <QRegularExpression>

namespace ups::net {
namespace {

// The upper bound for DeadTime in seconds. A larger value is reported and replaced by 15.
constexpr int kMaxDeadTimeS = 3600;

// The first variable of `names` that the server gives, as a number; 0 when
// none is given or it is not a number.
float number(const QHash<QString, QString>& vars, std::initializer_list<const char*> names)
{
    // Stops at the first name that is present, even when its value is not a number. For example,
    // input.frequency "n/a" with output.frequency "50" gives 0, not 50.
    for (const char* n : names) {
        const auto it = vars.constFind(QLatin1String(n));
        if (it == vars.cend())
            continue;
        bool ok = false;
        const float v = it->trimmed().toFloat(&ok);
        return ok ? v : 0.0f;
    }
    return 0.0f;
}

// Unlike number, a present but blank value is passed over and the next name is tried. If every
// name is blank or missing, the result is empty.
QString text(const QHash<QString, QString>& vars, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        QString v = vars.value(QLatin1String(n)).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Each flag and the status word that sets it; `inverted` flags are set by
// the word's absence.
struct FlagWord {
    Flag flag;
    const char* word;
    bool inverted;
};
// OB clears both UtilityOk and InputOk, and OFF clears OutputOn. Every other flag is set only when
// its word appears. For example, "OB LB" gives UtilityOk and InputOk false, OutputOn true and
// BattLow true.
constexpr FlagWord kFlagWords[] = {
    {Flag::UtilityOk, "OB", true},        {Flag::InputOk, "OB", true},       {Flag::OutputOn, "OFF", true},
    {Flag::BattLow, "LB", false},         {Flag::SelfTest, "CAL", false},    {Flag::UpsFault, "ALARM", false},
    {Flag::ShutdownActive, "FSD", false}, {Flag::TrimActive, "TRIM", false}, {Flag::BoostActive, "BOOST", false},
};

}  // namespace

RemoteSettings ReadRemoteSettings(QStringList* problems)
{
    const QString section = QStringLiteral("Remote");
    const ini::Section sec = ini::ReadSection(PowerIniPath(), section);
    // Messages are dropped when problems is null, so a caller can read the settings without
    // collecting reports.
    auto say = [problems](const QString& t) {
        if (problems)
            problems->append(t);
    };
    RemoteSettings s;

    const QString server = sec.value(QStringLiteral("Server"), QString()).trimmed();
    if (!server.isEmpty()) {
        if (const std::optional<HostPort> hp = ParseServer(server))
            s.server = *hp;
        else
            say(QStringLiteral("[Remote] Server \"%1\" is not host:port ([address]:port for IPv6); using %2")
                    .arg(server, s.server.host));
    }

    const QString ups = sec.value(QStringLiteral("Ups"), QString()).trimmed();
    // The name must be 1 to 64 letters, digits, dots, underscores or hyphens. An empty value keeps
    // "ups" without a report.
    static const QRegularExpression upsName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (upsName.match(ups).hasMatch())
        s.ups = ups;
    else if (!ups.isEmpty())
        say(QStringLiteral("[Remote] Ups \"%1\" is not a UPS name; using \"%2\"").arg(ups, s.ups));

    // A user name goes out unquoted: a blank or quote in it would end the word.
    const QString user = sec.value(QStringLiteral("User"), QString()).trimmed();
    static const QRegularExpression userName(QStringLiteral("^[^\\s\"\\\\]{1,64}$"));
    // A rejected or empty user leaves s.user empty, which the role check below treats as no login.
    if (userName.match(user).hasMatch())
        s.user = user;
    else if (!user.isEmpty())
        say(QStringLiteral("[Remote] User \"%1\" cannot be sent (blanks, quotes or too long); no login").arg(user));

    // The role is read after the user, because secondary is accepted only with a user. "slave" is
    // taken as secondary. A present but blank Role means watch without a report.
    const QString role = sec.value(QStringLiteral("Role"), QStringLiteral("watch")).trimmed().toLower();
    if (role == QLatin1String("secondary") || role == QLatin1String("slave")) {
        s.role = RemoteRole::Secondary;
        if (s.user.isEmpty()) {
            say(QStringLiteral("[Remote] Role=secondary needs a User; watching only"));
            s.role = RemoteRole::Watch;
        }
    } else if (role != QLatin1String("watch") && !role.isEmpty()) {
        say(QStringLiteral("[Remote] Role \"%1\" is not watch or secondary; watching only").arg(role));
    }

    // A blank value or text such as "15s" fails toInt and is reported, as are 0 and 3601. Each of
    // these gives 15.
    const QString dead = sec.value(QStringLiteral("DeadTime"), QStringLiteral("15")).trimmed();
    bool ok = false;
    const int deadS = dead.toInt(&ok);
    if (ok && deadS >= 1 && deadS <= kMaxDeadTimeS)
        s.deadTimeS = deadS;
    else
        say(QStringLiteral("[Remote] DeadTime \"%1\" is not a number of seconds from 1 to %2; using 15")
                .arg(dead)
                .arg(kMaxDeadTimeS));

    // The password crosses the wire: in the clear only to this machine,
    // unless the settings say so in as many words.
    const QString sec1 = sec.value(QStringLiteral("Security"), QString()).trimmed().toLower();
    // This uses the host chosen above, so Server must be parsed before Security.
    const bool loopback = LoopbackHost(s.server.host);
    if (sec1 == QLatin1String("none"))
        s.security = RemoteSecurity::None;
    else if (sec1 == QLatin1String("starttls"))
        s.security = RemoteSecurity::StartTls;
    else {
        if (!sec1.isEmpty())
            say(QStringLiteral("[Remote] Security \"%1\" is not starttls or none; using %2")
                    .arg(sec1, loopback ? QStringLiteral("none") : QStringLiteral("starttls")));
        // A missing or unknown Security picks none for a loopback host and starttls otherwise. An
        // explicit "none" is kept even for a distant host.
        s.security = loopback ? RemoteSecurity::None : RemoteSecurity::StartTls;
    }
    // The CA file is read with ini::ReadWhole rather than from sec. A missing key yields an empty
    // path.
    s.caFile =
        ini::ReadWhole(PowerIniPath(), section, QStringLiteral("CA File"), QString()).value_or(QString()).trimmed();
    return s;
}

QStringList StatusWords(const QHash<QString, QString>& vars)
{
    // The status is upper-cased before splitting, and empty parts are skipped, so "ol  lb" gives
    // OL and LB.
    return vars.value(QStringLiteral("ups.status")).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

UpsSample RemoteSample(const QHash<QString, QString>& vars)
{
    UpsSample s;
    s.set(Field::InVolt, number(vars, {"input.voltage"}));
    s.set(Field::OutVolt, number(vars, {"output.voltage"}));
    s.set(Field::Frequency, number(vars, {"input.frequency", "output.frequency"}));
    s.set(Field::LoadPct, number(vars, {"ups.load"}));
    s.set(Field::BattCharge, number(vars, {"battery.charge"}));
    s.set(Field::BattVolt, number(vars, {"battery.voltage"}));
    // The temperature is taken from ups, then battery, then ambient, whichever name the server
    // gives first.
    s.set(Field::Temperature, number(vars, {"ups.temperature", "battery.temperature", "ambient.temperature"}));
    s.set(Field::ModelName, text(vars, {"ups.model", "device.model"}));
    s.set(Field::Manufacturer, text(vars, {"ups.mfr", "device.mfr"}));
    s.set(Field::Revision, text(vars, {"ups.firmware", "device.firmware"}));

    const QStringList words = StatusWords(vars);
    // Every table flag is written explicitly true or false, so none keeps the sample's initial
    // value.
    for (const FlagWord& f : kFlagWords) {
        const bool has = words.contains(QLatin1String(f.word));
        s.set(f.flag, f.inverted ? !has : has);
    }
    return s;
}

void ApplyRemoteVariables(const QHash<QString, QString>& vars) { CommitSample(RemoteSample(vars)); }

}  // namespace ups::net
