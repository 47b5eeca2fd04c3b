// The browser page in this process: what it is made of, that no outside
// text becomes markup, the chart, and the stream's pushes on the server.
#include "link/status.h"
#include "mail/secret.h"
#include "net/facts.h"
#include "net/metrics.h"
#include "net/webpage.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "support/settingsaid.h"
#include "support/tempfolder.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QSslSocket>
#include <QTest>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace ups;
using namespace ups::net;

namespace {

// Upper limit in milliseconds for each test::WaitFor and for the certificate tool's wait. Where
// the result is asserted, running out fails the test; where it is not, the answer gathered so far
// is checked as it stands.
constexpr int kBound = 15000;

// Each text targets a different place in the markup: element content, a double-quoted attribute, a
// single-quoted attribute, and the end of the title element. The tests feed them through the model
// name, maker, revision, event log and outage table.
const QString kHostile[] = {
    QStringLiteral("<script>alert(1)</script>"),
    QStringLiteral("\"><img src=x onerror=alert(2)>"),
    QStringLiteral("' onmouseover='alert(3)"),
    QStringLiteral("</title><svg onload=alert(4)>"),
};

// Sets every reading and flag of a healthy unit on utility power, so CurrentPageView reports
// "Utility Power Normal!". Tests that change a field afterwards call Ups().publish() again before
// building a view.
void goodLink()
{
    test::SetModelKey(QStringLiteral("ON LINE"));
    Ups().status.LinkState = kLinkGood;
    Ups().status.InVolt = 230;
    Ups().status.OutVolt = 229.5f;
    Ups().status.LoadPct = 25;
    Ups().status.BattVolt = 27.2f;
    Ups().status.Frequency = 50;
    Ups().status.Temperature = 35;
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().flags.SelfTest = kFalse;
    Ups().flags.UpsFault = kFalse;
    Ups().publish();
}

// The markup with every escaped text taken out: what a browser would parse
// as tags.
QString tagsOnly(const QString& html)
{
    // Keeps every character from a '<' through the next '>' and drops the rest. For example, "a<b
    // x=1>&lt;i&gt;c" yields "<b x=1>", because escaped brackets are never the '<' character.
    QString out;
    bool inTag = false;
    for (const QChar c : html) {
        if (c == u'<')
            inTag = true;
        if (inTag)
            out += c;
        if (c == u'>')
            inTag = false;
    }
    return out;
}

}  // namespace

TEST(WebPage, OutsideTextsAreShownAsTextAndNothingOfThemRuns)
{
    test::TempProgramFolder pf;
    goodLink();
    Ups().status.ModelName = kHostile[0];
    Ups().status.Manufacturer = kHostile[1];
    Ups().status.Revision = kHostile[2];
    Ups().publish();
    // The first flag picks Chinese (see zh below). The second stays false in every call in this
    // document.
    PageView v = CurrentPageView(false, false);
    // The second event ends in a BEL control character (0x07), which must not reach the page at
    // all.
    v.events = {{QStringLiteral("2026-12-14 10:00:00"), kHostile[3]},
                {QStringLiteral("2026-12-14 09:00:00"), kHostile[1] + QChar(0x07)}};
    v.lastOutage = kHostile[0];
    v.outageRows = {{kHostile[3], "1", "2 s", "2 s"}};
    const QString html = QString::fromUtf8(PageHtml(v));

    // Event handler names and a raw img tag may appear only as escaped text, never inside anything
    // a browser reads as a tag.
    const QString tags = tagsOnly(html);
    EXPECT_FALSE(tags.contains(QStringLiteral("onerror"))) << tags.toStdString();
    EXPECT_FALSE(tags.contains(QStringLiteral("onmouseover")));
    EXPECT_FALSE(tags.contains(QStringLiteral("onload")));
    EXPECT_FALSE(tags.contains(QStringLiteral("<img src=x")));
    // The only script is the page's own, and the policy names it alone.
    EXPECT_EQ(html.count(QStringLiteral("<script")), 1);
    // The script must be inlined byte for byte as PageScript returns it, or its sha256 would not
    // match the one the policy names.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<script>") + QString::fromUtf8(PageScript()) + QStringLiteral("</script>")));
    // The escapes used are &lt; and &gt; for angle brackets, &quot; for the double quote and &#39;
    // for the single quote.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&quot;&gt;&lt;img src=x onerror=alert(2)&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&#39; onmouseover=&#39;alert(3)")));
    EXPECT_FALSE(html.contains(QChar(0x07)));

    // The stream carries the texts as they are, in JSON the script puts
    // into the page as text.
    const QJsonObject o = QJsonDocument::fromJson(PageStateJson(v)).object();
    // JSON keeps the raw text unescaped. It stays harmless only because the script inserts it as
    // text.
    EXPECT_EQ(o["model"].toString(), kHostile[0]);
    EXPECT_EQ(o["mfr"].toString(), kHostile[1]);
    // A single log event carries its text under the key "x".
    const QJsonObject e = QJsonDocument::fromJson(PageEventJson(v.events[0])).object();
    EXPECT_EQ(e["x"].toString(), kHostile[3]);
    const QString script = QString::fromUtf8(PageScript());
    // Either of these calls would parse the raw JSON strings as markup.
    EXPECT_FALSE(script.contains(QStringLiteral("innerHTML")));
    EXPECT_FALSE(script.contains(QStringLiteral("insertAdjacentHTML")));

    // The policy allows the page's own files and nothing else.
    const QByteArray policy = PagePolicy();
    // Everything not named later in the policy is denied.
    EXPECT_TRUE(policy.startsWith("default-src 'none'"));
    // The hash covers the exact script bytes, base64-encoded inside the quoted source expression.
    EXPECT_TRUE(policy.contains("script-src 'sha256-" +
                                QCryptographicHash::hash(PageScript(), QCryptographicHash::Sha256).toBase64() + "';"));
    EXPECT_FALSE(policy.contains("unsafe-inline"));
    // No scheme or outside origin appears; the check on "http" also catches "https".
    EXPECT_FALSE(policy.contains("http"));
}

TEST(WebPage, ReadingsStateAndLanguageAsThePanelShowsThem)
{
    test::TempProgramFolder pf;
    goodLink();
    Ups().status.BattVolt = 27.2f;  // a whole string of 12 cells on a Q1 unit
    Ups().publish();
    const PageView en = CurrentPageView(false, false);
    EXPECT_EQ(en.state, QStringLiteral("Utility Power Normal!"));
    EXPECT_EQ(en.readings[0], QStringLiteral("230"));
    EXPECT_EQ(en.readings[1], QStringLiteral("229.5"));
    EXPECT_EQ(en.readings[2], QStringLiteral("25"));
    EXPECT_TRUE(en.batteryVolts.startsWith(QStringLiteral("27.2 V ("))) << en.batteryVolts.toStdString();
    // 27.2 V over 12 cells is 2.2666…, shown to two places as 2.27.
    EXPECT_TRUE(en.batteryVolts.contains(QStringLiteral("2.27 V a cell"))) << en.batteryVolts.toStdString();
    // On utility power there is no shutdown countdown.
    EXPECT_FALSE(en.countdown);
    const QString html = QString::fromUtf8(PageHtml(en));
    EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"en\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("Input Vol. [V]")));
    // The meta refresh reloads the page even where its script does not run.
    EXPECT_TRUE(html.contains(QStringLiteral("<meta http-equiv=\"refresh\"")));

    // The Chinese view changes both the lang attribute and the labels.
    const PageView zh = CurrentPageView(true, false);
    const QString zhHtml = QString::fromUtf8(PageHtml(zh));
    EXPECT_TRUE(zhHtml.contains(QStringLiteral("<html lang=\"zh\">")));
    EXPECT_TRUE(zhHtml.contains(QStringLiteral("UPS状态：")));
    EXPECT_TRUE(zhHtml.contains(QStringLiteral("输入电压 [V]")));

    // Losing utility starts the countdown, and the state line shows its number of seconds.
    Ups().flags.UtilityOk = kFalse;
    Ups().publish();
    const PageView onBattery = CurrentPageView(false, false);
    ASSERT_TRUE(onBattery.countdown);
    EXPECT_TRUE(onBattery.state.contains(QString::number(*onBattery.countdown))) << onBattery.state.toStdString();
    // With the link down, the communications failure text is shown even though utility is still
    // marked lost.
    Ups().flags.CommOk = kFalse;
    Ups().status.LinkState = 0;
    Ups().publish();
    const PageView lost = CurrentPageView(false, false);
    EXPECT_FALSE(lost.linkUp);
    EXPECT_EQ(lost.state, QStringLiteral("Communications Failure With UPS!"));

    // `query` is the page's lang parameter, `accept` the Accept-Language header, `configured` the
    // program's own choice (true is Chinese), and `chinese` the expected answer.
    struct Case {
        const char* query;
        const char* accept;
        bool configured;
        bool chinese;
    };
    // Rules in order: the query decides when given; otherwise the wanted language with the highest
    // q wins, and q=0 counts as unwanted; otherwise the configured choice applies. Example: in
    // "fr,en;q=0.5,zh;q=0.7", fr is neither language and zh's 0.7 beats en's 0.5, so the answer is
    // Chinese.
    const Case cases[] = {
        {"", "", false, false},
        {"", "", true, true},
        {"", "zh-CN,zh;q=0.9,en;q=0.8", false, true},
        {"", "en-GB,en;q=0.9,zh;q=0.8", true, false},
        {"", "fr-FR,fr;q=0.9", true, true},         // neither: the configured one
        {"", "fr,en;q=0.5,zh;q=0.7", false, true},  // ranked by q, not by place
        {"", "zh;q=0,en;q=0.1", true, false},       // q=0 means not wanted
        {"en", "zh-CN", true, false},               // the page's own switch wins
        {"zh", "en-US", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageChinese(QString::fromLatin1(c.query), c.accept, c.configured), c.chinese)
            << c.query << " / " << c.accept;
}

TEST(WebPage, TheChartShadesOutagesAndBreaksItsLinesAtGaps)
{
    // ChartSeconds counts from the month's first day, and outages are given in the same seconds.
    const QDate day(2026, 12, 14);
    const QDate month(2026, 12, 1);
    std::vector<DataRow> rows;
    // Appends one reading at h:m with the given input voltage; all other values stay fixed.
    const auto row = [&](int h, int m, float in) {
        DataRow r;
        r.date = day;
        r.time = QTime(h, m);
        r.invol = in;
        r.outvol = 230;
        r.load = 30;
        r.battery = 100;
        rows.push_back(r);
    };
    // A half hour of readings from 8:00.
    for (int m = 0; m < 30; ++m)
        row(8, m, 230);
    for (int m = 0; m < 30; ++m)  // two hours later: not joined
        row(10, m, m < 10 ? 0 : 231);
    const ChartData data = MakeChartData(rows, day);
    const int32_t failAt = ChartSeconds(month, day, QTime(10, 0));
    // The outage runs 600 s from 10:00, matching the ten zero readings.
    const std::vector<Outage> outages{{failAt, failAt + 600}};
    const QString svg = QString::fromUtf8(DayChartSvg(data, day, outages, false));

    // Counts the outage rectangles, all paths, and the move commands in the path stroked #1f5fbf.
    // Each M begins a new sub-path, so the 8:30 to 10:00 gap should give two.
    QXmlStreamReader xml(svg);
    int outageRects = 0, paths = 0, moves = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("rect") && xml.attributes().value("class") == QLatin1String("outage")) {
            ++outageRects;
            // 10:00 to 10:10 of a 24-hour axis 632 wide from 44.
            EXPECT_NEAR(xml.attributes().value("x").toDouble(), 44 + 632 * 10 / 24.0, 0.2);
            // 600 s of a 86400 s day is 632 × 600 / 86400 ≈ 4.39 units wide.
            EXPECT_NEAR(xml.attributes().value("width").toDouble(), 632 * 600 / 86400.0, 0.2);
        }
        if (xml.name() == QLatin1String("path")) {
            ++paths;
            if (xml.attributes().value("stroke") == QLatin1String("#1f5fbf"))
                moves = static_cast<int>(xml.attributes().value("d").count(u'M'));
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(outageRects, 1);
    // The gap adds a move inside a path, not another path.
    EXPECT_EQ(paths, 3);
    EXPECT_EQ(moves, 2) << svg.toStdString();

    // A full day of restless readings stays small: the page's whole budget
    // is 100 KB.
    rows.clear();
    // Voltages from 225 to 237 that jump each minute. For example, m=1 gives 7919 mod 13 = 2, so
    // 227 V.
    for (int m = 0; m < 1440; ++m)
        row(m / 60, m % 60, 225 + static_cast<float>((m * 7919) % 13));
    const QByteArray day1440 = DayChartSvg(MakeChartData(rows, day), day, outages, false);
    EXPECT_LT(day1440.size(), 40 * 1024);
    EXPECT_TRUE(QXmlStreamReader(day1440).readNextStartElement());

    // An empty day with the Chinese flag still draws an SVG, carrying the no-data notice.
    const QString empty = QString::fromUtf8(DayChartSvg(ChartData{month, {}, {}}, day, {}, true));
    EXPECT_TRUE(empty.contains(QStringLiteral("今天没有数据记录")));
}

TEST(WebPage, TheStreamPushesChangesOnlyAndThePageIsReadOnly)
{
    test::TempProgramFolder pf;
    goodLink();
    // With the clock fixed, advanceMs moves time without waiting.
    clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    // unique_ptr calls its deleter only for a non-null pointer, so &pf stands in. The system clock
    // returns at scope end, even when an ASSERT leaves early.
    const std::unique_ptr<void, std::function<void(void*)>> realClock(&pf, [](void*) { clock::useSystem(); });
    Tally tally;
    MetricsSettings s;
    // Port 0 lets the system choose a free port; ports() reports the one bound.
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    MetricsServer server(s, tally);
    const quint16 port = server.ports().value(0);

    QTcpSocket sock;
    QByteArray got;
    QObject::connect(&sock, &QTcpSocket::readyRead, [&] { got += sock.readAll(); });
    sock.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(test::WaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState; }, kBound));
    // The first message on a new stream is the full state.
    sock.write("GET /events?lang=en HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return got.contains("\"state\":\"Utility Power Normal!\""); }, kBound))
        << got.toStdString();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(got.toLower().contains("content-type: text/event-stream"));
    EXPECT_EQ(server.page().streamCount(), 1);

    // Nothing changed: nothing is sent, until a comment keeps the quiet
    // stream inside the server's idle limit.
    got.clear();
    // A sample with nothing changed must send nothing.
    server.page().sampleCommitted();
    QTest::qWait(100);
    EXPECT_EQ(got, "");
    // After three quarters of kHttpIdleMs with nothing sent, the next sample sends ":\n\n". An
    // event stream treats that as a comment line and shows nothing.
    clock::advanceMs(kHttpIdleMs * 3 / 4);
    server.page().sampleCommitted();
    ASSERT_TRUE(test::WaitFor([&] { return got == ":\n\n"; }, kBound)) << got.toStdString();
    got.clear();

    // Dropping the input changes the first reading to "0" and brings in the countdown text, pushed
    // as a state event.
    Ups().status.InVolt = 0;
    Ups().flags.UtilityOk = kFalse;
    Ups().publish();
    server.page().sampleCommitted();
    ASSERT_TRUE(test::WaitFor([&] { return got.contains("\"r\":[\"0\""); }, kBound)) << got.toStdString();
    EXPECT_TRUE(got.startsWith("event: state\ndata: {"));
    EXPECT_TRUE(got.contains("Shutdown after")) << got.toStdString();

    got.clear();
    // Log entries reach the stream as "log" events, with the time in "t" as date and time to the
    // second.
    TellEventListeners(EventOf(event::UtilityFailure, QDateTime(QDate(2026, 12, 14), QTime(10, 0))));
    ASSERT_TRUE(test::WaitFor([&] { return got.contains("event: log"); }, kBound));
    EXPECT_TRUE(got.contains("\"t\":\"2026-12-14 10:00:00\"")) << got.toStdString();

    // Read-only: the page's addresses answer GET alone.
    QTcpSocket post;
    QByteArray answer;
    QObject::connect(&post, &QTcpSocket::readyRead, [&] { answer += post.readAll(); });
    post.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Any answer except 200 passes; the body is empty, so the server can answer at once.
    post.write("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return answer.contains("\r\n\r\n"); }, kBound));
    EXPECT_FALSE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();

    // Aborting the socket should drop the server's stream count back to zero.
    sock.abort();
    EXPECT_TRUE(test::WaitFor([&] { return server.page().streamCount() == 0; }, kBound));
}

TEST(WebPage, OffLoopbackWithoutLoginAndTlsThePageIsRefusedAndSaid)
{
    test::TempProgramFolder pf;
    goodLink();
    Tally tally;
    MetricsSettings s;
    // Listening on every IPv4 address lets a non-loopback address reach the server.
    s.listen = {{QHostAddress(QHostAddress::AnyIPv4), 0}};
    QStringList said;
    // Capture covers construction only and is cleared right after, so no later report writes into
    // `said`.
    trouble::CaptureTo(&said);
    MetricsServer server(s, tally);
    trouble::CaptureTo(nullptr);
    // Off loopback with no [Metrics] User, the page raises the webpage-access trouble.
    EXPECT_TRUE(trouble::Active(QStringLiteral("webpage-access")));
    EXPECT_TRUE(said.join('\n').contains(QStringLiteral("no [Metrics] User="))) << said.join('\n').toStdString();

    // A browser on another machine gets no page; this machine's still does,
    // and /metrics stays open as before.
    QHostAddress elsewhere;
    // Takes the last non-loopback IPv4 address; with none, the test is skipped.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            elsewhere = a;
    if (elsewhere.isNull())
        GTEST_SKIP() << "no address but loopback";
    // Returns the first 12 bytes of the answer, "HTTP/1.1 NNN". The wait is not checked, so a
    // timeout yields a short answer that fails the comparison.
    const auto status = [&](const QHostAddress& to, const QByteArray& path) {
        QTcpSocket c;
        QByteArray answer;
        QObject::connect(&c, &QTcpSocket::readyRead, [&] { answer += c.readAll(); });
        c.connectToHost(to, server.ports().value(0));
        c.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        test::WaitFor([&] { return answer.contains("\r\n\r\n"); }, kBound);
        return answer.left(12);
    };
    // The same server refuses the page and the stream from another address but still serves
    // /metrics there, and the page on loopback.
    EXPECT_EQ(status(elsewhere, "/"), "HTTP/1.1 403");
    EXPECT_EQ(status(elsewhere, "/events"), "HTTP/1.1 403");
    EXPECT_EQ(status(elsewhere, "/metrics"), "HTTP/1.1 200");
    EXPECT_EQ(status(QHostAddress(QHostAddress::LocalHost), "/"), "HTTP/1.1 200");
}

TEST(WebPage, OffLoopbackTheUserLogsInOverTls)
{
    test::TempProgramFolder pf;
    goodLink();
    QHostAddress elsewhere;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            elsewhere = a;
    if (elsewhere.isNull())
        GTEST_SKIP() << "no address but loopback";
    const QString cert = pf.file("web.crt"), key = pf.file("web.key");
    QProcess openssl;
    // A self-signed P-256 certificate with an unencrypted key (-nodes), written into the program
    // folder.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-subj", "/CN=ups", "-days", "2", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(kBound));
    // The key and password files get owner-only permissions before the server reads them.
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    pf.writeFile("web.secret", "a long pass:word");
    QFile::setPermissions(pf.file("web.secret"), QFile::ReadOwner | QFile::WriteOwner);
    // Power.INI names the user and, by bare file name, the certificate and key in the same folder.
    ini::Write(pf.file("Power.INI"), "Metrics", "User", "desk");
    ini::Write(pf.file("Power.INI"), "Metrics", "Certificate", "web.crt");
    ini::Write(pf.file("Power.INI"), "Metrics", "Key", "web.key");
    // The password from its file, whatever store the desktop has.
    const bool keychain = mail::KeychainAllowed();
    mail::SetKeychainAllowed(false);
    // The deleter restores the keychain setting at scope end; the non-null &pf only makes it run.
    const std::unique_ptr<void, std::function<void(void*)>> restore(&pf, [keychain](void*) {
        mail::SetKeychainAllowed(keychain);
    });

    Tally tally;
    MetricsSettings s;
    s.listen = {{QHostAddress(QHostAddress::AnyIPv4), 0}};
    MetricsServer server(s, tally);
    // tls() being true shows the certificate and key were loaded.
    ASSERT_TRUE(server.page().tls());
    const quint16 port = server.ports().value(0);

    // Peer verification is off because the certificate is self-signed. `auth` is "user:password",
    // base64-encoded here; when empty, no Authorization header is sent.
    const auto ask = [&](const QByteArray& path, const QByteArray& auth) {
        QSslSocket c;
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        QByteArray answer;
        QObject::connect(&c, &QSslSocket::readyRead, [&] { answer += c.readAll(); });
        c.connectToHostEncrypted(elsewhere.toString(), port);
        c.write("GET " + path + " HTTP/1.1\r\nHost: ups\r\n" +
                (auth.isEmpty() ? QByteArray() : "Authorization: Basic " + auth.toBase64() + "\r\n") + "\r\n");
        test::WaitFor([&] { return answer.contains("\r\n\r\n"); }, kBound);
        return answer;
    };
    // The password is read through the event loop.
    ASSERT_TRUE(test::WaitFor([&] { return ask("/", "desk:a long pass:word").startsWith("HTTP/1.1 200"); }, kBound));
    struct Case {
        const char* what;
        QByteArray path, auth, status;
    };
    // The password itself holds a colon, and the right credential passes, so the split is at the
    // first colon: user "desk", the rest as password. The "wrong password" stops at the second
    // colon and is refused.
    const Case cases[] = {
        {"no login", "/", "", "HTTP/1.1 401"},
        {"wrong password", "/", "desk:a long pass", "HTTP/1.1 401"},
        {"wrong user", "/", "nas:a long pass:word", "HTTP/1.1 401"},
        {"the stream without login", "/events", "", "HTTP/1.1 401"},
        {"the user", "/chart.svg", "desk:a long pass:word", "HTTP/1.1 200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.path, c.auth).left(12), c.status) << c.what;
    // A 401 carries the Basic challenge so a browser asks for a login.
    EXPECT_TRUE(ask("/", "").contains("WWW-Authenticate: Basic"));

    // In the clear nothing is answered.
    QTcpSocket plain;
    QByteArray got;
    QObject::connect(&plain, &QTcpSocket::readyRead, [&] { got += plain.readAll(); });
    // Plain HTTP sent to the TLS port must get no HTTP answer. The wait of up to 2000 ms is not
    // checked.
    plain.connectToHost(elsewhere, port);
    plain.write("GET / HTTP/1.1\r\nHost: ups\r\n\r\n");
    test::WaitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 2000);
    EXPECT_FALSE(got.contains("HTTP/1.1")) << got.toStdString();

    // Without a stored password no one gets in, and it is said.
    QFile::remove(pf.file("web.secret"));
    QStringList said;
    trouble::CaptureTo(&said);
    MetricsServer none(s, tally);
    // The report comes later, so capture stays on until it is seen.
    EXPECT_TRUE(test::WaitFor([&] { return said.join('\n').contains("no password in web.secret"); }, kBound))
        << said.join('\n').toStdString();
    trouble::CaptureTo(nullptr);
}
