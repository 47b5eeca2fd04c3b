// How the monitor hands the detector's requests to the mailer: not the
// start-up pass, every real request, nothing held up by the shutdown sequence.
#include "config/loadconfig.h"
#include "mail/mailer.h"
#include "mail/secret.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "protect/email.h"
#include "protect/shutdown.h"
#include "shell/upsmon.h"
#include "support/smtpserver.h"
#include "support/tempfolder.h"
#include "../mail/hanglookup.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>

using namespace ups;

namespace {

class Wiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        trouble::CaptureTo(&said);
        mail::SetKeychainAllowed(false);
        mail::SetTimingForTest({}, 60000, {60000, 60000, 60000});
        const QString ini = pf.file("Power.INI");
        pf.setConfig("Enable Email", "1");
        ini::Write(ini, "Message", "Set0", "admin@example.com");
        ini::Write(ini, "Mail", "Server", "127.0.0.1");
        ini::Write(ini, "Mail", "Port", QString::number(test::ClosedPort()));
        ini::Write(ini, "Mail", "Security", "none");
        ini::Write(ini, "Mail", "From", "ups@example.com");
    }
    void TearDown() override { trouble::CaptureTo(nullptr); }
    bool saidContaining(const QString& part) const
    {
        return std::any_of(said.begin(), said.end(), [&](const QString& l) { return l.contains(part); });
    }

    test::TempProgramFolder pf;
    QStringList said;
};

TEST_F(Wiring, TheStartStateIsNoEventAndTheShutdownSequenceWaitsOnNoMail)
{
    UpsMon mon;
    ASSERT_TRUE(mon.Init_Load());
    EXPECT_EQ(mail::Waiting(), 0);  // the first pass's "power restored"
    SendEmail(1);
    SendEmail(2);
    EXPECT_EQ(mail::Waiting(), 2);
    EXPECT_TRUE(TakeEmailRequests().isEmpty());

    RunShutdown();  // every switch off: hides and exits
    EXPECT_EQ(mail::Waiting(), 0);
    EXPECT_TRUE(saidContaining("2 mail(s) not sent because the shutdown sequence")) << said.join(u'\n').toStdString();
}

// The sequence ends the monitor at once while a mail is on its way to a
// server that never greets, or still waits for the server's name.
enum class InFlight { SilentServer, NameLookup };
class WiringInFlight : public Wiring, public ::testing::WithParamInterface<InFlight> { };

TEST_P(WiringInFlight, TheShutdownSequenceDropsIt)
{
    test::SilentServer silent;
    const QString ini = pf.file("Power.INI");
    const bool lookup = GetParam() == InFlight::NameLookup;
    if (lookup) {
        ini::Write(ini, "Mail", "Server", test::kHangingHost);
        ini::Write(ini, "Mail", "Security", "starttls");
    } else {
        ini::Write(ini, "Mail", "Port", QString::number(silent.port()));
    }
    mail::SetTimingForTest({10000, 20000}, 0, {60000, 60000, 60000});
    {
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        SendEmail(1);
        ASSERT_TRUE(test::WaitFor([&] { return lookup ? test::LookupHanging() : silent.connections() > 0; }));
        QElapsedTimer t;
        t.start();
        RunShutdown();
        std::cout << "the sequence took " << t.elapsed() << " ms\n";
        EXPECT_LT(t.elapsed(), 5000);  // was the transfer's 20 s, or the lookup's end
    }
    test::ReleaseLookups();
    EXPECT_EQ(mail::Waiting(), 0);
    EXPECT_TRUE(saidContaining("1 mail(s) not sent because the shutdown sequence")) << said.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Mail, WiringInFlight, ::testing::Values(InFlight::SilentServer, InFlight::NameLookup),
                         [](const auto& info) {
                             return std::string(info.param == InFlight::NameLookup ? "NameLookup" : "SilentServer");
                         });

TEST_F(Wiring, AnOrdinaryExitTriesAWaitingMailOnceMore)
{
    {
        UpsMon mon;
        ASSERT_TRUE(mon.Init_Load());
        SendEmail(3);
        mon.ExitMonitor();
        EXPECT_EQ(mail::Waiting(), 1);
    }
    // Nothing listens there: one bounded try, said, then nothing waits.
    mail::FinishAtExit(10000);
    EXPECT_EQ(mail::Waiting(), 0);
    EXPECT_TRUE(saidContaining("message 3 not sent")) << said.join(u'\n').toStdString();
    EXPECT_TRUE(saidContaining("not tried again"));
    // Without a monitor, requests are only recorded.
    SendEmail(4);
    EXPECT_EQ(TakeEmailRequests(), QList<int>{4});
}

}  // namespace
