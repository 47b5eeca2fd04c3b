#include "net/session.h"

#include "net/variables.h"
#include "net/words.h"

#include <QUuid>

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

// Peers read the absence of a description this way, not as an error.
constexpr char kNoDescription[] = "Description unavailable";

// A client that asks for tracking and never for the results keeps no more.
constexpr qsizetype kMaxTracked = 64;

// The answer to a request about the UPS named `ups` that needs its readings:
// empty when it may go on. A name that is not this UPS's comes first.
QByteArray unavailable(const QString& ups, const Context& ctx)
{
    if (!same(ups, ctx.upsName()))
        return err("UNKNOWN-UPS");
    if (DataStale())
        return err("DATA-STALE");
    return {};
}

}  // namespace

// Every request, and whether USERNAME and PASSWORD must have been given
// (not yet checked) before anything else is said of it.
struct Session::Command {
    const char* name;
    bool needsUser;
    Reply (Session::*run)(const QStringList& args, Context& ctx);
};

const Session::Command Session::kCommands[] = {
    {"VER", false, &Session::version},
    {"NETVER", false, &Session::version},
    {"PROTVER", false, &Session::version},
    {"HELP", false, &Session::help},
    {"STARTTLS", false, &Session::starttls},
    {"USERNAME", false, &Session::username},
    {"PASSWORD", false, &Session::password},
    {"LOGOUT", false, &Session::logout},
    {"GET", false, &Session::get},
    {"LIST", false, &Session::list},
    {"LOGIN", true, &Session::login},
    {"PRIMARY", true, &Session::primary},
    {"MASTER", true, &Session::master},
    {"FSD", true, &Session::fsd},
    {"SET", true, &Session::set},
    {"INSTCMD", true, &Session::instcmd},
};

Session::Reply Session::handle(QByteArrayView raw, Context& ctx)
{
    QByteArrayView line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    // A quote or backslash left open ends with its line: it never swallows
    // the requests that follow.
    const std::optional<QStringList> parsed = SplitWords(line, true);
    if (!parsed)
        return {err("INVALID-ARGUMENT")};
    if (parsed->isEmpty())
        return {err("UNKNOWN-COMMAND")};
    const QString& name = parsed->first();
    for (const Command& c : kCommands) {
        if (!is(name, c.name))
            continue;
        if (c.needsUser && !haveUser_)
            return {err("USERNAME-REQUIRED")};
        if (c.needsUser && !havePassword_)
            return {err("PASSWORD-REQUIRED")};
        // The command's own word stays first, for the commands that answer
        // differently to their spellings.
        return (this->*c.run)(*parsed, ctx);
    }
    return {err("UNKNOWN-COMMAND")};
}

Session::Reply Session::version(const QStringList& a, Context&)
{
    if (a.size() != 1)
        return {err("INVALID-ARGUMENT")};
    if (is(a[0], "VER"))
        return {"upsmonitor network server " UPS_VERSION "\n"};
    return {"1.3\n"};
}

Session::Reply Session::help(const QStringList& a, Context&)
{
    if (a.size() != 1)
        return {err("INVALID-ARGUMENT")};
    return {"Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"};
}

Session::Reply Session::starttls(const QStringList&, Context& ctx)
{
    if (tls_)
        return {err("ALREADY-SSL-MODE")};
    if (!ctx.tlsReady())
        return {err("FEATURE-NOT-CONFIGURED")};
    tls_ = true;
    return {"OK STARTTLS\n", false, true};
}

Session::Reply Session::username(const QStringList& a, Context&)
{
    if (a.size() != 2)
        return {err("INVALID-ARGUMENT")};
    if (haveUser_)
        return {err("ALREADY-SET-USERNAME")};
    user_ = a[1];
    haveUser_ = true;
    return {"OK\n"};
}

Session::Reply Session::password(const QStringList& a, Context&)
{
    if (a.size() != 2)
        return {err("INVALID-ARGUMENT")};
    if (havePassword_)
        return {err("ALREADY-SET-PASSWORD")};
    password_ = a[1];
    havePassword_ = true;
    return {"OK\n"};
}

Session::Reply Session::logout(const QStringList& a, Context&)
{
    if (a.size() != 1)
        return {err("INVALID-ARGUMENT")};
    return {"OK Goodbye\n", true};
}

Session::Reply Session::get(const QStringList& w, Context& ctx)
{
    const qsizetype n = w.size() - 1;  // arguments; any beyond those needed are not read
    if (n < 1)
        return {err("INVALID-ARGUMENT")};
    const QString& sub = w[1];
    if (is(sub, "TRACKING")) {
        if (n == 1)
            return {tracking_ ? "ON\n" : "OFF\n"};
        if (!tracking_)
            return {err("FEATURE-NOT-CONFIGURED")};
        for (const auto& [id, ticket] : tracked_)
            if (same(id, w[2]))
                switch (ctx.commandProgress(ticket)) {
                case Context::Progress::Pending: return {"PENDING\n"};
                case Context::Progress::Sent: return {"SUCCESS\n"};
                case Context::Progress::Failed: return {err("FAILED")};
                }
        return {err("UNKNOWN")};
    }
    if (n < 2)
        return {err("INVALID-ARGUMENT")};
    const QString& ups = w[2];
    if (is(sub, "UPSDESC")) {
        if (!same(ups, ctx.upsName()))
            return {err("UNKNOWN-UPS")};
        return {"UPSDESC " + word(ups) + ' ' + Quoted(ctx.description()) + '\n'};
    }
    if (is(sub, "NUMLOGINS")) {
        if (const QByteArray e = unavailable(ups, ctx); !e.isEmpty())
            return {e};
        return {"NUMLOGINS " + word(ups) + ' ' + QByteArray::number(ctx.numLogins()) + '\n'};
    }
    if (n < 3)
        return {err("INVALID-ARGUMENT")};
    if (!is(sub, "VAR") && !is(sub, "TYPE") && !is(sub, "DESC") && !is(sub, "CMDDESC"))
        return {err("INVALID-ARGUMENT")};
    if (const QByteArray e = unavailable(ups, ctx); !e.isEmpty())
        return {e};
    return {getVariable(w, ctx)};
}

// GET VAR, TYPE, DESC and CMDDESC of this UPS, its readings good.
QByteArray Session::getVariable(const QStringList& w, Context& ctx)
{
    const QString& sub = w[1];
    const QByteArray prefix = word(sub.toUpper()) + ' ' + word(w[2]) + ' ' + word(w[3]) + ' ';
    const QString& name = w[3];
    if (is(sub, "CMDDESC") || is(sub, "DESC")) {
        const QString d = is(sub, "DESC") ? VariableDescription(name) : CommandDescription(name);
        return prefix + Quoted(d.isEmpty() ? QString::fromLatin1(kNoDescription) : d) + '\n';
    }
    const std::optional<Variable> v = UpsVariable(name, ctx.forcedShutdown());
    if (!v)
        return err("VAR-NOT-SUPPORTED");
    if (is(sub, "TYPE"))
        return prefix +
               (v->number ? QByteArray("NUMBER")
                          : "STRING:" + QByteArray::number(std::max<qsizetype>(64, v->value.size()))) +
               '\n';
    return prefix + Quoted(v->value) + '\n';
}

Session::Reply Session::list(const QStringList& w, Context& ctx)
{
    const qsizetype n = w.size() - 1;
    if (n < 1)
        return {err("INVALID-ARGUMENT")};
    const QString& sub = w[1];
    if (is(sub, "UPS"))
        return {listOf("UPS", "UPS " + word(ctx.upsName()) + ' ' + Quoted(ctx.description()) + '\n')};
    const bool perUps = is(sub, "VAR") || is(sub, "RW") || is(sub, "CMD") || is(sub, "CLIENT");
    const bool perVar = is(sub, "ENUM") || is(sub, "RANGE");
    if ((!perUps && !perVar) || n < (perVar ? 3 : 2))
        return {err("INVALID-ARGUMENT")};
    const QString& ups = w[2];
    const QByteArray what = word(sub.toUpper()) + ' ' + word(ups) + (perVar ? ' ' + word(w[3]) : QByteArray());

    if (is(sub, "CLIENT")) {
        if (!same(ups, ctx.upsName()))
            return {err("UNKNOWN-UPS")};
        QByteArray body;
        for (const QString& a : ctx.loggedInAddresses())
            body += "CLIENT " + word(ctx.upsName()) + ' ' + word(a) + '\n';
        return {listOf(what, body)};
    }
    if (const QByteArray e = unavailable(ups, ctx); !e.isEmpty())
        return {e};
    if (is(sub, "RW"))
        return {listOf(what, {})};  // nothing writable
    if (is(sub, "CMD")) {
        QByteArray body;
        for (const OfferedCommand& c : OfferedCommands())
            body += "CMD " + word(ups) + ' ' + word(c.name) + '\n';
        return {listOf(what, body)};
    }
    if (perVar)  // no variable here has a fixed set or range of values
        return {UpsVariable(w[3], false) ? listOf(what, {}) : err("VAR-NOT-SUPPORTED")};
    QByteArray body;
    for (const Variable& v : UpsVariables(ctx.forcedShutdown()))
        body += "VAR " + word(ups) + ' ' + word(v.name) + ' ' + Quoted(v.value) + '\n';
    return {listOf(what, body)};
}

// No user here has the right to set a variable: the answer is the one a
// user without it gets.
Session::Reply Session::set(const QStringList& w, Context& ctx)
{
    const qsizetype n = w.size() - 1;
    if (n < 2)
        return {err("INVALID-ARGUMENT")};
    if (is(w[1], "TRACKING")) {
        if (!is(w[2], "ON") && !is(w[2], "OFF"))
            return {err("INVALID-ARGUMENT")};
        tracking_ = is(w[2], "ON");
        return {"OK\n"};
    }
    if (n < 4 || !is(w[1], "VAR"))
        return {err("INVALID-ARGUMENT")};
    if (const QByteArray e = unavailable(w[2], ctx); !e.isEmpty())
        return {e};
    return {err("ACCESS-DENIED")};
}

Session::Reply Session::instcmd(const QStringList& w, Context& ctx)
{
    if (w.size() - 1 < 2)
        return {err("INVALID-ARGUMENT")};
    if (const QByteArray e = unavailable(w[1], ctx); !e.isEmpty())
        return {e};
    // Whether the command exists is said before whether the user may send it.
    const std::optional<OfferedCommand> cmd = FindOfferedCommand(w[2]);
    if (!cmd)
        return {err("CMD-NOT-SUPPORTED")};
    // Checked on every command, as a follower logs in but a command tool
    // never does. Turning the UPS off is the primary's alone, as FSD is.
    const std::optional<Rights> r = ctx.authenticate(user_, password_);
    if (!r || !r->mayCommand(cmd->name) || (cmd->turnOff && !r->primary)) {
        ctx.refused(peer_, user_);
        return {err("ACCESS-DENIED")};
    }
    ctx.accepted();
    // A value after the name is taken as upsd takes it, and not used: no
    // command here has one.
    const std::optional<quint64> ticket = ctx.instantCommand(cmd->name, user_, peer_);
    if (!ticket)
        return {err("INSTCMD-FAILED")};
    if (!tracking_)
        return {"OK\n"};
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (tracked_.size() >= kMaxTracked)
        tracked_.removeFirst();
    tracked_.append({id, *ticket});
    return {"OK TRACKING " + word(id) + '\n'};
}

QByteArray Session::checkCredentials(Context& ctx, bool needPrimary)
{
    const std::optional<Rights> r = ctx.authenticate(user_, password_);
    if (!r || !r->login || (needPrimary && !r->primary)) {
        ctx.refused(peer_, user_);
        return err("ACCESS-DENIED");
    }
    ctx.accepted();
    return {};
}

Session::Reply Session::login(const QStringList& w, Context& ctx)
{
    if (w.size() != 2)
        return {err("INVALID-ARGUMENT")};
    if (loggedIn_)
        return {err("ALREADY-LOGGED-IN")};
    if (!same(w[1], ctx.upsName()))
        return {err("UNKNOWN-UPS")};
    const QByteArray denied = checkCredentials(ctx, false);
    if (!denied.isEmpty())
        return {denied};
    loggedIn_ = true;
    return {"OK\n"};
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

Session::Reply Session::primary(const QStringList& w, Context& ctx)
{
    if (const QByteArray refused = primaryRefused(w, ctx); !refused.isEmpty())
        return {refused};
    return {"OK PRIMARY-GRANTED\n"};
}

Session::Reply Session::master(const QStringList& w, Context& ctx)
{
    if (const QByteArray refused = primaryRefused(w, ctx); !refused.isEmpty())
        return {refused};
    return {"OK MASTER-GRANTED\n"};
}

Session::Reply Session::fsd(const QStringList& w, Context& ctx)
{
    if (const QByteArray refused = primaryRefused(w, ctx); !refused.isEmpty())
        return {refused};
    ctx.setForcedShutdown(user_, peer_);
    return {"OK FSD-SET\n"};
}

}  // namespace ups::net
