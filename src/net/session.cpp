#include "net/session.h"

#include "net/variables.h"
#include "net/words.h"

namespace ups::net {
namespace {

QByteArray err(const char* what) { return QByteArray("ERR ") + what + '\n'; }
QByteArray word(const QString& w) { return w.toUtf8(); }
bool is(const QString& w, const char* name) { return w.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QByteArray listOf(const QByteArray& what, const QByteArray& body)
{
    return "BEGIN LIST " + what + '\n' + body + "END LIST " + what + '\n';
}

}  // namespace

Session::Reply Session::handle(QByteArrayView raw, Context& ctx)
{
    QByteArrayView line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    const std::optional<QStringList> parsed = SplitWords(line);
    if (!parsed)
        return {err("INVALID-ARGUMENT")};
    const QStringList& w = *parsed;
    if (w.isEmpty())
        return {};
    const QString& cmd = w[0];
    const qsizetype n = w.size();

    if (is(cmd, "GET"))
        return {get(w, ctx)};
    if (is(cmd, "LIST"))
        return {list(w, ctx)};
    if (is(cmd, "LOGOUT"))
        return {"OK Goodbye\n", true};
    if (is(cmd, "VER"))
        return {"upsmonitor network server " UPS_VERSION "\n"};
    if (is(cmd, "NETVER"))
        return {"1.3\n"};
    if (is(cmd, "HELP"))
        return {"Commands: HELP VER NETVER GET LIST USERNAME PASSWORD LOGIN LOGOUT PRIMARY MASTER FSD STARTTLS\n"};
    if (is(cmd, "STARTTLS"))
        return {err("FEATURE-NOT-CONFIGURED")};
    if (is(cmd, "USERNAME") || is(cmd, "PASSWORD")) {
        const bool isUser = is(cmd, "USERNAME");
        if (n != 2)
            return {err("INVALID-ARGUMENT")};
        if (isUser ? haveUser_ : havePassword_)
            return {err(isUser ? "ALREADY-SET-USERNAME" : "ALREADY-SET-PASSWORD")};
        if (w[1].isEmpty())
            return {err(isUser ? "INVALID-USERNAME" : "INVALID-PASSWORD")};
        (isUser ? user_ : password_) = w[1];
        (isUser ? haveUser_ : havePassword_) = true;
        return {"OK\n"};
    }
    if (is(cmd, "LOGIN"))
        return {login(w, ctx)};
    if (is(cmd, "PRIMARY") || is(cmd, "MASTER"))
        return {primary(w, ctx, is(cmd, "MASTER"))};
    if (is(cmd, "FSD"))
        return {fsd(w, ctx)};
    if (is(cmd, "SET") || is(cmd, "INSTCMD")) {
        // Nothing of the UPS is writable or commandable from the network.
        if (n < 3)
            return {err("INVALID-ARGUMENT")};
        return {err(is(cmd, "SET") ? "READONLY" : "CMD-NOT-SUPPORTED")};
    }
    return {err("UNKNOWN-COMMAND")};
}

QByteArray Session::get(const QStringList& w, Context& ctx)
{
    if (w.size() < 3)
        return err("INVALID-ARGUMENT");
    const QString& sub = w[1];
    const QString& ups = w[2];
    const bool withVar = is(sub, "VAR") || is(sub, "TYPE") || is(sub, "DESC") || is(sub, "CMDDESC");
    const bool upsOnly = is(sub, "UPSDESC") || is(sub, "NUMLOGINS");
    if (!withVar && !upsOnly)
        return err("INVALID-ARGUMENT");
    if (w.size() != (withVar ? 4 : 3))
        return err("INVALID-ARGUMENT");
    if (!same(ups, ctx.upsName()))
        return err("UNKNOWN-UPS");

    if (is(sub, "UPSDESC"))
        return "UPSDESC " + word(ups) + ' ' + Quoted(ctx.description()) + '\n';
    if (is(sub, "NUMLOGINS"))
        return "NUMLOGINS " + word(ups) + ' ' + QByteArray::number(ctx.numLogins()) + '\n';
    const QString& name = w[3];
    if (is(sub, "CMDDESC"))
        return err("CMD-NOT-SUPPORTED");
    if (is(sub, "DESC")) {
        const QString d = VariableDescription(name);
        if (d.isEmpty())
            return err("VAR-NOT-SUPPORTED");
        return "DESC " + word(ups) + ' ' + word(name) + ' ' + Quoted(d) + '\n';
    }
    if (DataStale())
        return err("DATA-STALE");
    const std::optional<Variable> v = UpsVariable(name, ctx.forcedShutdown());
    if (!v)
        return err("VAR-NOT-SUPPORTED");
    if (is(sub, "TYPE"))
        return "TYPE " + word(ups) + ' ' + word(name) +
               (v->number ? QByteArray(" NUMBER") : " STRING:" + QByteArray::number(std::max<qsizetype>(64, v->value.size()))) + '\n';
    return "VAR " + word(ups) + ' ' + word(name) + ' ' + Quoted(v->value) + '\n';
}

QByteArray Session::list(const QStringList& w, Context& ctx)
{
    if (w.size() < 2)
        return err("INVALID-ARGUMENT");
    const QString& sub = w[1];
    if (is(sub, "UPS")) {
        if (w.size() != 2)
            return err("INVALID-ARGUMENT");
        return listOf("UPS", "UPS " + word(ctx.upsName()) + ' ' + Quoted(ctx.description()) + '\n');
    }
    const bool perUps = is(sub, "VAR") || is(sub, "RW") || is(sub, "CMD") || is(sub, "CLIENT");
    const bool perVar = is(sub, "ENUM") || is(sub, "RANGE");
    if (!perUps && !perVar)
        return err("INVALID-ARGUMENT");
    if (w.size() != (perVar ? 4 : 3))
        return err("INVALID-ARGUMENT");
    const QString& ups = w[2];
    if (!same(ups, ctx.upsName()))
        return err("UNKNOWN-UPS");
    const QByteArray what = word(sub.toUpper()) + ' ' + word(ups) + (perVar ? ' ' + word(w[3]) : QByteArray());

    if (is(sub, "CLIENT")) {
        QByteArray body;
        for (const QString& a : ctx.loggedInAddresses())
            body += "CLIENT " + word(ups) + ' ' + word(a) + '\n';
        return listOf(what, body);
    }
    if (is(sub, "RW") || is(sub, "CMD"))
        return listOf(what, {});  // nothing writable, no instant commands
    if (DataStale())
        return err("DATA-STALE");
    if (perVar)
        return UpsVariable(w[3], false) ? listOf(what, {}) : err("VAR-NOT-SUPPORTED");
    QByteArray body;
    for (const Variable& v : UpsVariables(ctx.forcedShutdown()))
        body += "VAR " + word(ups) + ' ' + word(v.name) + ' ' + Quoted(v.value) + '\n';
    return listOf(what, body);
}

QByteArray Session::checkCredentials(Context& ctx, bool needPrimary)
{
    if (!haveUser_)
        return err("USERNAME-REQUIRED");
    if (!havePassword_)
        return err("PASSWORD-REQUIRED");
    const std::optional<Rights> r = ctx.authenticate(user_, password_);
    if (!r || !r->login || (needPrimary && !r->primary)) {
        ctx.refused(peer_, user_);
        return err("ACCESS-DENIED");
    }
    ctx.accepted();
    return {};
}

QByteArray Session::login(const QStringList& w, Context& ctx)
{
    if (w.size() != 2)
        return err("INVALID-ARGUMENT");
    if (loggedIn_)
        return err("ALREADY-LOGGED-IN");
    if (!same(w[1], ctx.upsName()))
        return err("UNKNOWN-UPS");
    const QByteArray denied = checkCredentials(ctx, false);
    if (!denied.isEmpty())
        return denied;
    loggedIn_ = true;
    return "OK\n";
}

// PRIMARY and FSD: one argument, this UPS, a user with the primary right.
QByteArray Session::primaryRefused(const QStringList& w, Context& ctx)
{
    if (w.size() != 2)
        return err("INVALID-ARGUMENT");
    if (!same(w[1], ctx.upsName()))
        return err("UNKNOWN-UPS");
    return checkCredentials(ctx, true);
}

QByteArray Session::primary(const QStringList& w, Context& ctx, bool oldSpelling)
{
    if (const QByteArray refused = primaryRefused(w, ctx); !refused.isEmpty())
        return refused;
    return oldSpelling ? "OK MASTER-GRANTED\n" : "OK PRIMARY-GRANTED\n";
}

QByteArray Session::fsd(const QStringList& w, Context& ctx)
{
    if (const QByteArray refused = primaryRefused(w, ctx); !refused.isEmpty())
        return refused;
    ctx.setForcedShutdown(user_, peer_);
    return "OK FSD-SET\n";
}

}  // namespace ups::net
