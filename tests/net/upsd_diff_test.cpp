// One script of requests sent to a real upsd and to this server, the
// replies compared line by line: peers are written against upsd's answers,
// including which error comes first.
#include "goodlink.h"
#include "link/status.h"
#include "net/server.h"
#include "support/tempfolder.h"
#include "upsdprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace ups;

namespace {

constexpr int kBound = 30000;  // generous: the machine is shared

// Each side's users; {CMD} stands for an instant command each UPS has.
const QByteArray kUsers = "[sec]\n  password = pw\n  upsmon secondary\n"
                          "[pri]\n  password = pw\n  upsmon primary\n"
                          "[cmd]\n  password = pw\n  instcmds = {CMD}\n"
                          "[allc]\n  password = pw\n  instcmds = all\n";
// The instant command of each side that a request's {CMD} names: dummy-ups
// has this one alone, and a UPS here never has it.
const QByteArray kUpsdCommand = "load.off";
const QByteArray kOurCommand = "test.battery.start.quick";
QByteArray withCommand(QByteArray text, const QByteArray& command) { return text.replace("{CMD}", command); }

// The same readings on both sides, so most values compare as they are.
const QByteArray kDummyState = "ups.status: OL\n"
                               "battery.charge: 100\n"
                               "battery.voltage: 13.80\n"
                               "input.voltage: 229.5\n"
                               "input.frequency: 50.0\n"
                               "output.voltage: 230.0\n"
                               "ups.load: 17\n"
                               "ups.temperature: 30.5\n"
                               "device.type: ups\n"
                               // The unit's beeper, and the turn-off delay a unit here takes
                               // by default.
                               "ups.beeper.status: disabled\n"
                               "ups.delay.shutdown: 12\n";

void sameReadingsHere()
{
    test::GoodBackupLink();
    Ups().status.Manufacturer = "Dummy Manufacturer";  // as dummy-ups names itself
    Ups().status.ModelName = "Dummy UPS";
    Ups().publish();
}

// The deliberate differences, applied to the reply lines of both servers
// before they are compared. A pattern that leaves a line empty drops it.
struct Mask {
    const char* pattern;
    const char* replacement;
};
const Mask kMasks[] = {
    // The driver is another program on each side, and dummy-ups adds
    // settings of its own.
    {R"(^(VAR \S+ driver\.(name|version)) ".*"$)", R"(\1 "*")"},
    {R"(^VAR \S+ driver\.(parameter\.\S+|version\.internal) .*$)", ""},
    // dummy-ups makes every variable writable, and has another command;
    // nothing here can be set from the network.
    {R"(^(RW|CMD) .*$)", ""},
    {R"(^OK TRACKING [0-9A-F-]{36}$)", "OK TRACKING *"},
    {R"(^(TYPE \S+ \S+) (?:RW )?(NUMBER|STRING):?\d*$)", R"(\1 \2)"},
    // Descriptions are each server's own words (upsd has none for device.*).
    {R"(^(DESC|CMDDESC) (\S+ \S+) ".*"$)", R"(\1 \2 "*")"},
};

// Requests answered otherwise on purpose; each side's reply starts so.
struct Apart {
    const char* request;
    const char* upsd;
    const char* ours;
};
const Apart kApart[] = {
    {"VER", "Network UPS Tools upsd ", "upsmonitor network server "},  // which server this is
    // dummy-ups has load.off and the user lacks the right; a UPS here has
    // no such command, and that is said first, as upsd does.
    {"INSTCMD dummy load.off", "ERR ACCESS-DENIED", "ERR CMD-NOT-SUPPORTED"},
};

struct Request {
    int connection;
    QByteArray line;
    QString shown;  // as written in the script
};

QList<Request> readScript()
{
    QFile f(QStringLiteral(UPS_TEST_SUPPORT_DIR "/../net/upsd_requests.txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QList<Request> out;
    int connection = -1;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.startsWith('#') || raw.trimmed().isEmpty())
            continue;
        if (raw.startsWith("= ")) {
            ++connection;
            continue;
        }
        QByteArray line = raw;
        line.replace("{TAB}", "\t").replace("{CR}", "\r").replace("{EMPTY}", "");
        out.append({connection, line, QString::fromUtf8(raw)});
    }
    return out;
}

// Waits for `cond` on the event loop without pausing between events: some
// six hundred round trips must not each cost a pause. The ticker wakes the
// loop when nothing comes.
bool waitEvents(const std::function<bool()>& cond)
{
    QTimer ticker;
    ticker.start(100);
    QDeadlineTimer deadline(kBound);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The replies to the whole script from the server on `port`, one entry
// (its lines joined) per request, {CMD} sent as `command`. Connections stay
// open to the end.
QStringList converse(quint16 port, const QList<Request>& script, const QByteArray& command)
{
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    QByteArray buf;
    QStringList replies;
    for (const Request& r : script) {
        if (r.connection >= static_cast<int>(socks.size())) {
            buf.clear();
            auto s = std::make_unique<QTcpSocket>();
            // Each from an address of its own: this server takes at most a
            // few connections from one address, and the list of clients
            // shows whose login is whose.
            s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + r.connection)));
            s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            test::WaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, kBound);
            socks.push_back(std::move(s));
        }
        QTcpSocket& s = *socks.back();
        s.write(withCommand(r.line, command) + '\n');
        QStringList lines;
        // One line, or a whole list.
        const auto whole = [&] {
            buf += s.readAll();
            while (buf.contains('\n')) {
                const qsizetype nl = buf.indexOf('\n');
                lines.append(QString::fromUtf8(buf.left(nl)));
                buf.remove(0, nl + 1);
            }
            if (lines.isEmpty())
                return s.state() != QAbstractSocket::ConnectedState;
            return !lines.first().startsWith(QLatin1String("BEGIN LIST ")) ||
                   lines.last().startsWith(QLatin1String("END LIST "));
        };
        if (!waitEvents(whole))
            lines.append(QStringLiteral("(no reply)"));
        if (lines.isEmpty())
            lines.append(QStringLiteral("(closed)"));
        replies.append(lines.join(QLatin1Char('\n')));
    }
    return replies;
}

QString masked(const QString& reply)
{
    QStringList out;
    for (QString line : reply.split(QLatin1Char('\n'))) {
        for (const Mask& m : kMasks)
            line.replace(QRegularExpression(QString::fromLatin1(m.pattern)), QString::fromLatin1(m.replacement));
        if (!line.isEmpty())
            out.append(line);
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace

TEST(NetAsUpsd, RepliesLineByLineAsUpsdDoes)
{
    if (!test::UpsdProcess::available())
        GTEST_SKIP() << "nut-server is not installed";
    const QList<Request> script = readScript();
    ASSERT_GT(script.size(), 200);

    QStringList theirs;
    {
        test::UpsdProcess upsd(withCommand(kUsers, kUpsdCommand), kDummyState);
        ASSERT_TRUE(upsd.ready(kBound)) << upsd.log().toStdString();
        theirs = converse(upsd.port(), script, kUpsdCommand);
    }

    test::TempProgramFolder pf;
    pf.copyBuiltProgram();  // the event log's template, for the FSD event
    pf.writeFile("upsmonitor.users", withCommand(kUsers, kOurCommand));
    QFile::setPermissions(pf.file("upsmonitor.users"), QFile::ReadOwner | QFile::WriteOwner);
    sameReadingsHere();
    net::Settings settings;
    settings.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    settings.name = QStringLiteral("dummy");
    settings.description = QStringLiteral("Test \"UPS\"");
    net::Server server(settings);
    ASSERT_EQ(server.ports().size(), 1);
    const QStringList ours = converse(server.ports().first(), script, kOurCommand);

    ASSERT_EQ(theirs.size(), script.size());
    ASSERT_EQ(ours.size(), script.size());
    QString differences;
    int apart = 0;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QString& request = script[i].shown;
        const auto a = std::find_if(std::begin(kApart), std::end(kApart),
                                    [&](const Apart& x) { return request == QLatin1String(x.request); });
        bool same;
        if (a != std::end(kApart)) {
            ++apart;
            same = theirs[i].startsWith(QLatin1String(a->upsd)) && ours[i].startsWith(QLatin1String(a->ours));
        } else {
            // Each side's command named back as the request named it.
            const bool cmd = request.contains(QLatin1String("{CMD}"));
            const auto named = [cmd](QString reply, const QByteArray& command) {
                return cmd ? reply.replace(QString::fromLatin1(command), QStringLiteral("{CMD}")) : reply;
            };
            same = masked(named(theirs[i], kUpsdCommand)) == masked(named(ours[i], kOurCommand));
        }
        if (!same)
            differences += QStringLiteral("\n> %1\n  upsd: %2\n  ours: %3")
                               .arg(request, QString(theirs[i]).replace('\n', QStringLiteral(" | ")),
                                    QString(ours[i]).replace('\n', QStringLiteral(" | ")));
    }
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();
    EXPECT_GT(apart, 0);
}
