// The alert mails against a real SMTP server on the loopback interface.
#include "config/loadconfig.h"
#include "link/status.h"
#include "mail/mailer.h"
#include "mail/message.h"
#include "mail/secret.h"
#include "mail/settings.h"
#include "platform/ini.h"
#include "platform/privatefile.h"
#include "platform/trouble.h"
#include "support/configaid.h"
#include "support/smtpserver.h"
#include "support/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSysInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ups;

namespace {

QString header(const QJsonObject& m, const QString& name)
{
    for (const QJsonValue& h : m.value(QStringLiteral("headers")).toArray())
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    return {};
}

QList<mail::Report> reports;
void hear(const mail::Report& r) { reports.append(r); }

class MailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reports.clear();
        QObject::connect(&mail::News(), &mail::MailNews::report, &listening, &hear);
        trouble::CaptureTo(&said);
        mail::SetKeychainAllowed(false);
        // Short pauses; the limits stay those of the program unless a test says.
        mail::SetTimingForTest({}, 50, {200, 200, 200});
    }
    void TearDown() override { trouble::CaptureTo(nullptr); }

    QObject listening;  // the reports are heard while the test runs

    void point(int port, const QString& security = QStringLiteral("none"),
               const QString& server = QStringLiteral("127.0.0.1"))
    {
        const QString ini = pf.file(QStringLiteral("Power.INI"));
        ini::Write(ini, QStringLiteral("Mail"), QStringLiteral("Server"), server);
        ini::Write(ini, QStringLiteral("Mail"), QStringLiteral("Port"), QString::number(port));
        ini::Write(ini, QStringLiteral("Mail"), QStringLiteral("Security"), security);
        ini::Write(ini, QStringLiteral("Mail"), QStringLiteral("From"), QStringLiteral("ups@example.com"));
        message(0, QStringLiteral("admin@example.com"));
        pf.setConfig(QStringLiteral("Enable Email"), QStringLiteral("1"));
        LoadConfig();
        said.clear();  // the delays' defaults, said by LoadConfig
    }
    void message(int n, const QString& text)
    {
        ini::Write(pf.file(QStringLiteral("Power.INI")), QStringLiteral("Message"), QStringLiteral("Set%1").arg(n),
                   text);
    }
    bool saidContaining(const QString& part) const
    {
        return std::any_of(said.begin(), said.end(), [&](const QString& l) { return l.contains(part); });
    }

    test::TempProgramFolder pf;
    QStringList said;
};

TEST_F(MailTest, RequestsArriveInOrderWithHeadersAndChineseText)
{
    test::SmtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    point(server.port());
    message(1, QStringLiteral("Attention! Utility Power Failure!"));
    message(2, QStringLiteral("电池电压低！"));

    // One detection pass asks for both.
    mail::Request(1);
    mail::Request(2);
    ASSERT_TRUE(server.waitForMessages(2)) << said.join(u'\n').toStdString();
    const QList<QJsonObject> got = server.messages();
    ASSERT_EQ(got.size(), 2);
    for (const QJsonObject& m : got) {
        EXPECT_EQ(m.value("mail_from").toString(), "ups@example.com");
        EXPECT_EQ(m.value("rcpt_tos").toArray(), QJsonArray({"admin@example.com"}));
        EXPECT_EQ(m.value("subject").toString(), "UPS Event!");
        EXPECT_EQ(header(m, "To"), "admin@example.com");
        EXPECT_EQ(header(m, "From"), "ups@example.com");
        EXPECT_FALSE(header(m, "Date").isEmpty());
        EXPECT_TRUE(header(m, "Message-ID").startsWith(u'<'));
        // Names the machine, so a person with several knows which one.
        EXPECT_TRUE(m.value("body").toString().contains(QSysInfo::machineHostName()));
    }
    EXPECT_TRUE(got[0].value("body").toString().startsWith("Attention! Utility Power Failure!"));
    EXPECT_TRUE(got[1].value("body").toString().startsWith(QStringLiteral("电池电压低！")));
    // The server has the mail before its answer reaches the mailer.
    EXPECT_TRUE(test::WaitFor([] { return mail::Waiting() == 0; }));
    EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
}

TEST_F(MailTest, NothingIsQueuedWhileMailIsOffAndTheQueueIsBounded)
{
    point(test::ClosedPort());
    mail::SetTimingForTest({}, 60000, {60000, 60000, 60000});
    pf.setConfig(QStringLiteral("Enable Email"), QStringLiteral("0"));
    LoadConfig();
    mail::Request(1);
    EXPECT_EQ(mail::Waiting(), 0);

    pf.setConfig(QStringLiteral("Enable Email"), QStringLiteral("1"));
    LoadConfig();
    for (int i = 0; i < mail::kQueueLimit + 2; ++i)
        mail::Request(1 + i % 4);
    EXPECT_EQ(mail::Waiting(), mail::kQueueLimit);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const QString& l) { return l.contains("dropped"); }), 2);
    // A long flap: the newest of each state is kept, the oldest of its kind
    // gives way; a message not queued yet pushes out the oldest of all.
    QList<int> expected;
    for (int i = 2; i < mail::kQueueLimit + 2; ++i)
        expected.append(1 + i % 4);
    EXPECT_EQ(mail::Queued(), expected);
    EXPECT_TRUE(saidContaining("message 1 of ")) << said.join(u'\n').toStdString();
    EXPECT_TRUE(saidContaining("dropped for message 1: 16 mails are already waiting"));
    mail::Request(7);
    expected.removeFirst();
    expected.append(7);
    EXPECT_EQ(mail::Queued(), expected);
}

TEST_F(MailTest, AFullQueueKeepsTheMailInFlight)
{
    test::SilentServer silent;
    point(silent.port());
    mail::SetTimingForTest({10000, 20000}, 0, {60000, 60000, 60000});
    mail::Request(1);
    ASSERT_TRUE(test::WaitFor([&] { return silent.connections() > 0; }));
    for (int i = 1; i < mail::kQueueLimit; ++i)
        mail::Request(3);
    mail::Request(1);
    const QList<int> q = mail::Queued();
    ASSERT_EQ(q.size(), mail::kQueueLimit);
    EXPECT_EQ(q.first(), 1);  // still on its way
    EXPECT_EQ(q.count(3), mail::kQueueLimit - 2);
    EXPECT_EQ(q.last(), 1);
}

struct SecureCase {
    const char* security;
    const char* server;
};

class MailSecure : public MailTest, public ::testing::WithParamInterface<SecureCase> { };

TEST_P(MailSecure, LogsInOverTlsAndRefusesAWrongPassword)
{
    test::SmtpServer server({QString::fromLatin1(GetParam().security), "alice", "s3cret"});
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    mail::Settings s;
    s.server = QString::fromLatin1(GetParam().server);
    s.port = server.port();
    s.security = *mail::ParseSecurity(QString::fromLatin1(GetParam().security));
    s.from = "ups@example.com";
    s.user = "alice";
    s.caFile = test::SmtpServer::certificate();

    QObject context;
    std::optional<mail::Outcome> result;
    mail::SendTest(s, "s3cret", "admin@example.com", &context, [&](const mail::Outcome& o) { result = o; });
    ASSERT_TRUE(test::WaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_TRUE(result->ok) << result->error.toStdString();
    EXPECT_TRUE(result->serverAnswer.startsWith("250")) << result->serverAnswer.toStdString();
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_TRUE(server.messages()[0].value("authenticated").toBool());

    result.reset();
    mail::SendTest(s, "wrong", "admin@example.com", &context, [&](const mail::Outcome& o) { result = o; });
    ASSERT_TRUE(test::WaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(result->serverAnswer.startsWith("535")) << result->serverAnswer.toStdString();
    EXPECT_EQ(result->failure, mail::Failure::Login);

    // Without the server's certificate the connection is refused, not made blind.
    s.caFile.clear();
    result.reset();
    mail::SendTest(s, "s3cret", "admin@example.com", &context, [&](const mail::Outcome& o) { result = o; });
    ASSERT_TRUE(test::WaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->failure, mail::Failure::Secure) << result->error.toStdString();
    EXPECT_EQ(server.messages().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Security, MailSecure,
                         ::testing::Values(SecureCase{"starttls", "127.0.0.1"}, SecureCase{"tls", "localhost"}),
                         [](const auto& info) { return std::string(info.param.security); });

TEST_F(MailTest, AFailedMailIsReportedRetriedAndGivenUp)
{
    test::SmtpServer server({"none", "alice", "right"});
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    point(server.port());
    test::UseLanguage("E");  // the words the person is told
    ini::Write(pf.file("Power.INI"), "Mail", "User", "alice");
    QString error;
    ASSERT_TRUE(WritePrivateFile(mail::SecretFilePath(), "wrong", &error)) << error.toStdString();

    mail::Request(1);
    ASSERT_TRUE(test::WaitFor([&] { return saidContaining("given up"); }, 30000)) << said.join(u'\n').toStdString();
    // Three reports with the next try, then the last; each with the server's answer.
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const QString& l) { return l.contains("next try in"); }), 3);
    EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](const QString& l) { return l.contains("535"); }))
        << said.join(u'\n').toStdString();
    EXPECT_FALSE(saidContaining("wrong"));  // the password is never said
    EXPECT_EQ(mail::Waiting(), 0);
    // The person hears of the refused login once, not on every try, and of
    // the mail given up; a second mail failing the same way adds nothing.
    const QString words = QStringLiteral("127.0.0.1:%1 refused the login (server: 535").arg(server.port());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].kind, mail::Report::Failed);
    EXPECT_TRUE(reports[0].words.startsWith(words)) << reports[0].words.toStdString();
    EXPECT_EQ(reports[1].kind, mail::Report::GivenUp);
    EXPECT_EQ(reports[1].tries, 4);
    EXPECT_TRUE(mail::TroubleWords().startsWith(words));
    said.clear();
    mail::Request(2);
    ASSERT_TRUE(test::WaitFor([&] { return saidContaining("given up"); }, 30000)) << said.join(u'\n').toStdString();
    EXPECT_EQ(reports.size(), 2);
}

TEST_F(MailTest, TheReasonGivenIsTheAnswerToTheCommandThatFailed)
{
    test::SmtpServer server({.refuseMail = "554 5.7.1 relay refused by policy"});
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    point(server.port());
    mail::Request(1);
    ASSERT_TRUE(test::WaitFor([&] { return saidContaining("next try in"); })) << said.join(u'\n').toStdString();
    EXPECT_TRUE(saidContaining("554 5.7.1 relay refused by policy")) << said.join(u'\n').toStdString();
    EXPECT_FALSE(saidContaining("221")) << said.join(u'\n').toStdString();  // the farewell is no reason
}

TEST_F(MailTest, AServerThatComesBackGetsTheMailOnRetry)
{
    const int port = test::ClosedPort();
    point(port);
    test::UseLanguage("E");  // the words the person is told
    mail::SetTimingForTest({}, 50, {1500, 1500, 1500});
    mail::Request(3);
    ASSERT_TRUE(test::WaitFor([&] { return saidContaining("next try in"); }, 15000));
    // Nothing listens there: a server down is reported, not silent.
    EXPECT_TRUE(saidContaining("message 3 not sent")) << said.join(u'\n').toStdString();
    test::SmtpServer server;
    ASSERT_TRUE(server.start());
    point(server.port());
    ASSERT_TRUE(server.waitForMessages(1, 20000)) << said.join(u'\n').toStdString();
    // Said once the server has closed the session, a little after it has the message.
    EXPECT_TRUE(test::WaitFor([&] { return saidContaining("sent on try"); }, 15000));
    // Told once that the server cannot be reached, then that mail goes again.
    ASSERT_TRUE(test::WaitFor([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[0].kind, mail::Report::Failed);
    EXPECT_EQ(reports[0].words, QStringLiteral("the server 127.0.0.1:%1 cannot be reached").arg(port));
    EXPECT_EQ(reports[1].kind, mail::Report::Works);
    EXPECT_EQ(mail::TroubleWords(), "");
}

TEST_F(MailTest, FailuresAreSaidInTheCurrentLanguage)
{
    mail::Settings s;
    s.server = "mail.example.org";
    s.port = 587;
    s.user = "alice";
    struct Case {
        mail::Failure failure;
        const char* answer;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {mail::Failure::Unreachable, "", "the server mail.example.org:587 cannot be reached",
         "无法连接邮件服务器 mail.example.org:587"},
        {mail::Failure::Login, "535 5.7.8 no", "mail.example.org:587 refused the login (server: 535 5.7.8 no)",
         "mail.example.org:587 拒绝登录（服务器：535 5.7.8 no）"},
        {mail::Failure::NoPassword, "", "no password is stored for the user alice", "没有保存用户 alice 的密码"},
        {mail::Failure::Other, "", "the mail could not be handed to mail.example.org:587",
         "邮件未能交给 mail.example.org:587"},
    };
    for (const Case& c : cases) {
        const mail::Outcome o{false, "curl's words", QString::fromUtf8(c.answer), c.failure};
        test::UseLanguage("E");
        EXPECT_EQ(mail::FailureWords(o, s), QString::fromUtf8(c.english));
        test::UseLanguage("C");
        EXPECT_EQ(mail::FailureWords(o, s), QString::fromUtf8(c.chinese));
    }
    test::UseLanguage("E");
    // The kind from libcurl's code, else from the server's last reply.
    EXPECT_EQ(mail::FailureOf(7, {}), mail::Failure::Unreachable);  // could not connect
    EXPECT_EQ(mail::FailureOf(67, {}), mail::Failure::Login);       // login denied
    EXPECT_EQ(mail::FailureOf(56, "535 5.7.8 bad"), mail::Failure::Login);
    EXPECT_EQ(mail::FailureOf(55, "554 5.7.1 relay"), mail::Failure::Refused);
    EXPECT_EQ(mail::FailureOf(55, "250 ok"), mail::Failure::Other);
}

TEST_F(MailTest, AHangingServerNeitherDelaysTheCycleNorGoesUnbounded)
{
    test::SilentServer silent;
    point(silent.port());
    mail::SetTimingForTest({10000, 2500}, 0, {60000, 60000, 60000});

    // A stand-in for the poll timer; its ticks are measured while the
    // transfer waits for a greeting that never comes.
    QTimer poll;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    poll.start(100);
    mail::Request(1);
    ASSERT_TRUE(test::WaitFor([&] { return saidContaining("not sent"); }, 20000)) << said.join(u'\n').toStdString();
    poll.stop();
    EXPECT_GE(ticks, 15);
    // Generous: a blocked loop would miss the whole 2.5 s.
    EXPECT_LT(worst, 1000);
    EXPECT_TRUE(saidContaining("next try in"));
}

// libcurl waits inside its call for the answer to the end of the data,
// heeding neither the event loop nor the transfer's limit. A stop (the
// shutdown sequence) or that limit ends the wait within about a second.
TEST_F(MailTest, TheWaitForTheServersLastAnswerEnds)
{
    test::SmtpServer server({.dataDelaySeconds = 60});
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    point(server.port());
    struct Case {
        bool stop;
        int limitMs;
    };
    for (const Case& c : {Case{true, 30000}, Case{false, 1500}}) {
        mail::SetTimingForTest({10000, c.limitMs}, 0, {60000, 60000, 60000});
        mail::SetStopFrom(c.stop ? QDeadlineTimer(1500) : QDeadlineTimer(QDeadlineTimer::Forever));
        said.clear();
        const qsizetype arrived = server.messages().size();

        QTimer poll;
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            worst = std::max(worst, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        poll.start(100);
        mail::Request(1);
        // Until the loop runs again after the stop or the limit.
        ASSERT_TRUE(test::WaitFor([&] { return server.messages().size() > arrived && last > 1600; }, 40000));
        EXPECT_LT(worst, 4000) << c.stop;  // not the minute the server takes
        if (c.stop) {
            // A stopped mail is neither failed nor given up: the exit after
            // the shutdown sequence drops it.
            EXPECT_EQ(mail::Waiting(), 1);
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
            mail::Abandon();
        } else {
            EXPECT_TRUE(saidContaining("no answer from the server within the transfer's time limit"))
                << said.join(u'\n').toStdString();
        }
    }
}

TEST_F(MailTest, AddressesThatCouldInjectAreRefused)
{
    struct Case {
        QString address;
        bool plain;
    };
    const Case cases[] = {
        {"admin@example.com", true},
        {"first.last+ups@mail.example.org", true},
        {"root@localhost", true},
        {"", false},
        {"admin", false},
        {"Admin <admin@example.com>", false},
        {"a@example.com, b@example.com", false},
        {"a@example.com\r\nBcc: evil@example.net", false},
        {"a@example.com\nRCPT TO:<evil@example.net>", false},
        {"a@b@example.com", false},
        {"a..b@example.com", false},
        {"admin@exa mple.com", false},
        {"admin@-example.com", false},
        {"\"quoted\"@example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mail::PlainAddress(c.address), c.plain) << c.address.toStdString();

    mail::Settings s;
    s.server = "127.0.0.1";
    s.from = "ups@example.com";
    EXPECT_TRUE(mail::Problem(s, "a@example.com\r\nBcc: evil@example.net").contains("not one plain address"));
    s.server = "smtp.example.com";
    s.security = mail::Security::None;
    EXPECT_TRUE(mail::Problem(s, "a@example.com").contains("this machine"));
}

TEST_F(MailTest, TextsCannotAddHeaders)
{
    mail::Message m;
    m.from = "ups@example.com";
    m.to = "admin@example.com";
    m.subject = "UPS Event!\r\nBcc: evil@example.net";
    m.body = "Power failed\r\nBcc: evil@example.net\r\n\r\n.\r\nMAIL FROM:<x@y>";
    m.date = QDateTime::currentDateTime();
    m.messageIdDomain = "host\r\nX-Evil: 1";
    const QByteArray raw = mail::Render(m);
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray name = line.left(line.indexOf(':'));
        EXPECT_TRUE(QList<QByteArray>({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version", "Content-Type",
                                       "Content-Transfer-Encoding"})
                        .contains(name))
            << line.toStdString();
    }
    // The body travels as base64: no line of it can be read as a header or an end of data.
    EXPECT_FALSE(raw.mid(head.size()).contains("Bcc"));
}

TEST_F(MailTest, AWaitingMailIsTriedOnceAtExitUnlessAbandoned)
{
    test::SmtpServer server;
    ASSERT_TRUE(server.start());
    point(server.port());
    mail::SetTimingForTest({}, 60000, {60000, 60000, 60000});
    mail::Request(1);
    mail::FinishAtExit(15000);
    ASSERT_EQ(server.messages().size(), 1);

    mail::Request(2);
    mail::Abandon();
    EXPECT_EQ(mail::Waiting(), 0);
    EXPECT_TRUE(saidContaining("not sent because the shutdown sequence")) << said.join(u'\n').toStdString();
    mail::FinishAtExit(1000);
    EXPECT_EQ(server.messages().size(), 1);
}

TEST_F(MailTest, ThePasswordFileIsPrivate)
{
    QObject context;
    std::optional<mail::SecretSaved> saved;
    mail::StorePassword("p4ss", &context, [&](const mail::SecretSaved& r) { saved = r; });
    ASSERT_TRUE(test::WaitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->place, mail::SecretPlace::File);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(mail::SecretFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::optional<QString> pw;
    QString error;
    bool answered = false;
    auto load = [&] {
        answered = false;
        mail::LoadPassword(&context, [&](const std::optional<QString>& p, const QString& e) {
            pw = p;
            error = e;
            answered = true;
        });
        return test::WaitFor([&] { return answered; });
    };
    ASSERT_TRUE(load());
    EXPECT_EQ(pw, QString("p4ss"));
    // Written by hand with echo: the line break is no part of it.
    ASSERT_TRUE(WritePrivateFile(mail::SecretFilePath(), "by hand\n", &error));
    ASSERT_TRUE(load());
    EXPECT_EQ(pw, QString("by hand"));

    // Readable by others: refused, and said why.
    ::chmod(QFile::encodeName(mail::SecretFilePath()).constData(), 0644);
    ASSERT_TRUE(load());
    EXPECT_FALSE(pw.has_value());
    EXPECT_TRUE(error.contains("others can read it")) << error.toStdString();
}

TEST_F(MailTest, TheDesktopStoreIsUsedWhenThereAndNeverHangs)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (run under dbus-run-session to try a desktop store)";
    mail::SetKeychainAllowed(true);
    QObject context;
    std::optional<mail::SecretSaved> saved;
    mail::StorePassword("k3y", &context, [&](const mail::SecretSaved& r) { saved = r; });
    // A bus with no store behind it counts as no store, within the bound.
    ASSERT_TRUE(test::WaitFor([&] { return saved.has_value(); }, mail::kKeychainWaitMs + 5000));
    ASSERT_NE(saved->place, mail::SecretPlace::Nowhere) << saved->error.toStdString();
    EXPECT_EQ(QFile::exists(mail::SecretFilePath()), saved->place == mail::SecretPlace::File);
    std::optional<QString> pw;
    bool answered = false;
    mail::LoadPassword(&context, [&](const std::optional<QString>& p, const QString&) {
        pw = p;
        answered = true;
    });
    ASSERT_TRUE(test::WaitFor([&] { return answered; }, mail::kKeychainWaitMs + 5000));
    EXPECT_EQ(pw, QString("k3y"));
    // Removed again, so no test leaves a secret in a real store.
    saved.reset();
    mail::StorePassword({}, &context, [&](const mail::SecretSaved& r) { saved = r; });
    ASSERT_TRUE(test::WaitFor([&] { return saved.has_value(); }, mail::kKeychainWaitMs + 5000));
}

}  // namespace
