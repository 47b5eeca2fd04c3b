// The Broadcast dialog: what OK and Cancel write, where the password goes,
// the test mail, and its pictures in both languages.
#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/settings.h"
#include "link/status.h"
#include "mail/gui/setbroad.h"
#include "mail/mailer.h"
#include "mail/secret.h"
#include "platform/desktop.h"
#include "platform/trouble.h"
#include "support/configaid.h"
#include "support/smtpserver.h"
#include "support/tempfolder.h"
#include "support/typing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ups;

namespace {

// A missing file reads as empty, so comparisons need no separate existence check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "section/key=value" for every line of the file.
QStringList entries(const QString& path)
{
    QStringList out;
    QString section;
    // Each "[Section]" line sets the prefix for the key lines after it, e.g. "[Mail]" then
    // "Port=587" gives "Mail/Port=587". The sort makes the comparison ignore key order.
    for (const QString& line : QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts)) {
        const QString l = line.trimmed();
        if (l.startsWith(u'['))
            section = l.mid(1, l.size() - 2);
        else
            out << section + u'/' + l;
    }
    out.sort();
    return out;
}

class SetBroadTest : public ::testing::Test {
protected:
    // Problem reports are captured into `said` so tests can check that the password never appears
    // there. With the keychain not allowed, a stored password goes to the secret file instead.
    void SetUp() override
    {
        trouble::CaptureTo(&said);
        mail::SetKeychainAllowed(false);
        pf.setConfig("UPS Model", "VESPERA");
        test::UseLanguage("E");
    }
    void TearDown() override
    {
        // Deferred deletes are flushed before the capture is detached, so windows closed here are
        // gone before the next test.
        CloseBroadcastWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trouble::CaptureTo(nullptr);
    }
    // Ticks mail on and fills every box with valid values, so each test can spoil only the one box
    // it checks.
    void fill(SetBroad& d)
    {
        d.Check1->setChecked(true);
        d.Text[0]->setText("admin@example.com");
        for (int i = 1; i <= 7; ++i)
            d.Text[static_cast<size_t>(i)]->setText(QStringLiteral("text %1").arg(i));
        d.Server->setText("smtp.example.com");
        d.Port->setText("587");
        d.Security->setCurrentIndex(d.Security->findText("starttls"));
        d.From->setText("ups@example.com");
        d.User->setText("ups@example.com");
        d.Password->setText("app-password-123");
    }

    test::TempProgramFolder pf;
    QStringList said;
};

TEST_F(SetBroadTest, OkWritesExactlyTheKeysAndKeepsThePasswordOut)
{
    const QString ini = pf.file("Power.INI");
    const QStringList before = entries(ini);
    SetBroad d;
    d.show();
    fill(d);
    d.Command2->click();
    ASSERT_TRUE(test::WaitFor([&] { return !d.isVisible(); }));

    // The expected file is the old one plus exactly these keys, so any extra key written by OK,
    // the password included, fails the comparison.
    QStringList expected = before;
    expected << "Config/Enable Email=1"
             << "Message/Set0=admin@example.com"
             << "Mail/Server=smtp.example.com"
             << "Mail/Port=587"
             << "Mail/Security=starttls"
             << "Mail/From=ups@example.com"
             << "Mail/User=ups@example.com";
    for (int i = 1; i <= 7; ++i)
        expected << QStringLiteral("Message/Set%1=text %1").arg(i);
    expected.sort();
    EXPECT_EQ(entries(ini), expected);
    EXPECT_TRUE(CurrentSettings().EmailEnabled);  // reloaded at once

    EXPECT_FALSE(readAll(ini).contains("app-password-123"));
    EXPECT_EQ(readAll(mail::SecretFilePath()), "app-password-123");
    // The secret file must be readable and writable by its owner only: mode 0600.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(mail::SecretFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(said.join(u'\n').contains("app-password-123"));
    // The dialog says where the password went.
    bool told = false;
    // The message box naming the secret file's path is looked for among the visible top-level
    // windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            told = told || box->text().contains(mail::SecretFilePath());
    EXPECT_TRUE(told);

    // Opened again: the stored values, the password box empty but kept.
    SetBroad again;
    EXPECT_TRUE(again.Check1->isChecked());
    EXPECT_EQ(again.Text[3]->text(), "text 3");
    EXPECT_EQ(again.Server->text(), "smtp.example.com");
    // The stored password is not shown. OK with the empty box below keeps the stored one rather
    // than clearing it.
    EXPECT_TRUE(again.Password->text().isEmpty());
    again.Command2->click();
    ASSERT_TRUE(test::WaitFor([&] { return !again.isVisible(); }));
    EXPECT_EQ(readAll(mail::SecretFilePath()), "app-password-123");
}

TEST_F(SetBroadTest, ThePortTypedKeyByKeyIsThePortStored)
{
    SetBroad d;
    d.show();
    fill(d);
    // The callback checks the box's text after every key, so no keystroke is lost or doubled on
    // the way to the stored value.
    test::ClearKeyByKey(d.Port, [&](const QString& now) { EXPECT_EQ(d.Port->text(), now); });
    QTest::keyClicks(d.Port, "2525");
    EXPECT_EQ(d.Port->text(), "2525");
    d.Command2->click();
    ASSERT_TRUE(test::WaitFor([&] { return !d.isVisible(); }));
    EXPECT_TRUE(entries(pf.file("Power.INI")).contains("Mail/Port=2525"));
}

TEST_F(SetBroadTest, OkWithMailOnRefusesWhatMailCannotGoOutWith)
{
    // Message boxes are recorded instead of shown, so the test can count them and read their text.
    struct BoxesUi : ShellUi {
        QStringList boxes;
        void messageBox(const QString&, const QString& text, bool) override { boxes << text; }
    } ui;
    SetUi(&ui);
    const QString ini = pf.file("Power.INI");
    const QStringList before = entries(ini);
    struct Case {
        const char* name;
        void (*spoil)(SetBroad&);
        // The prefix the single message must start with.
        const char* said;
    } cases[] = {
        {"recipient", [](SetBroad& d) { d.Text[0]->setText("not-an-address"); },
         "The recipient address \"not-an-address\" is not an e-mail address"},
        {"two recipients", [](SetBroad& d) { d.Text[0]->setText("a@example.com, b@example.com"); },
         "The recipient address"},
        {"no server", [](SetBroad& d) { d.Server->clear(); }, "Server: give the name"},
        {"server with a path", [](SetBroad& d) { d.Server->setText("smtp.example.com/x"); }, "Server:"},
        {"port 99999", [](SetBroad& d) { d.Port->setText("99999"); },
         "Port: \"99999\" is not a number from 1 to 65535."},
        {"port 0", [](SetBroad& d) { d.Port->setText("0"); }, "Port: \"0\""},
        {"port letters", [](SetBroad& d) { d.Port->setText("smtp"); }, "Port: \"smtp\""},
        {"no sender", [](SetBroad& d) { d.From->clear(); }, "Sender address: \"\" is not an e-mail address"},
    };
    for (const Case& c : cases) {
        ui.boxes.clear();
        SetBroad d;
        d.show();
        fill(d);
        c.spoil(d);
        d.Command2->click();
        EXPECT_TRUE(d.isVisible()) << c.name;
        // Exactly one message for each spoiled box, and the dialog stays open.
        ASSERT_EQ(ui.boxes.size(), 1) << c.name;
        EXPECT_TRUE(ui.boxes[0].startsWith(c.said)) << c.name << ": " << ui.boxes[0].toStdString();
        // A refused OK writes nothing to the INI file.
        EXPECT_EQ(entries(ini), before) << c.name;
        d.close();
    }
    // Mail off: the boxes are kept as they are, whatever they hold.
    SetBroad d;
    d.show();
    fill(d);
    d.Text[0]->setText("not-an-address");
    d.User->clear();
    d.Check1->setChecked(false);
    d.Command2->click();
    ASSERT_TRUE(test::WaitFor([&] { return !d.isVisible(); }));
    EXPECT_TRUE(entries(ini).contains("Message/Set0=not-an-address"));
    SetUi(nullptr);
}

TEST_F(SetBroadTest, CancelWritesNothingAndUntickedBoxesAreReadOnly)
{
    const QString ini = pf.file("Power.INI");
    const QByteArray before = readAll(ini);
    SetBroad d;
    d.show();
    // Nothing stored: the boxes are empty, not their design texts, and read-only.
    EXPECT_FALSE(d.Check1->isChecked());
    EXPECT_TRUE(d.Text[1]->text().isEmpty());
    for (QLineEdit* e : d.Text)
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(d.Server->isReadOnly());
    fill(d);
    EXPECT_FALSE(d.Text[0]->isReadOnly());
    d.Command3->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(readAll(ini), before);
    // Cancel also creates no secret file.
    EXPECT_FALSE(QFile::exists(mail::SecretFilePath()));
}

TEST_F(SetBroadTest, SendTestMailShowsTheServersAnswer)
{
    // A local SMTP server takes the test mail, so the reply the dialog shows is a real one.
    test::SmtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    SetBroad d;
    d.show();
    fill(d);
    d.Server->setText("127.0.0.1");
    d.Port->setText(QString::number(server.port()));
    d.Security->setCurrentIndex(d.Security->findText("none"));
    // No user, so the test mail is sent without a login.
    d.User->clear();
    d.Command1->click();
    ASSERT_TRUE(test::WaitFor([&] { return d.Status->text().startsWith("Sent"); }, 20000))
        << d.Status->text().toStdString();
    EXPECT_TRUE(d.Status->text().contains("250")) << d.Status->text().toStdString();
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.messages()[0].value("subject").toString(), "UPS Event!");
    // The boxes were used, nothing was written.
    EXPECT_FALSE(readAll(pf.file("Power.INI")).contains("[Mail]"));

    d.Server->setText("smtp.example.com");  // none is refused for a remote server
    d.Command1->click();
    ASSERT_TRUE(test::WaitFor([&] { return d.Status->text().startsWith("Not sent"); }));
    EXPECT_TRUE(d.Status->text().contains("this machine"));

    // The answer is in the current language; the system's own words stay in the tip.
    test::UseLanguage("C");
    // Clicks send and waits until the button is enabled again, which marks the end of the attempt,
    // then returns the status text.
    const auto answer = [&] {
        d.Command1->click();
        EXPECT_TRUE(test::WaitFor([&] { return d.Command1->isEnabled(); }, 20000));
        return d.Status->text();
    };
    EXPECT_EQ(answer(), "未发送：加密方式 none 只用于本机上的服务器：请选择 starttls 或 tls");
    // A port with nothing listening, so the connection is refused and the answer names the server
    // and port.
    const int closed = test::ClosedPort();
    d.Server->setText("127.0.0.1");
    d.Port->setText(QString::number(closed));
    EXPECT_EQ(answer(), QStringLiteral("未发送：无法连接邮件服务器 127.0.0.1:%1").arg(closed));
    // The system's own error text goes to the tooltip, not into the translated status.
    EXPECT_FALSE(d.Status->toolTip().isEmpty());
    d.Text[0]->setText("not-an-address");
    EXPECT_TRUE(answer().startsWith("未发送：收件人地址\"not-an-address\"")) << d.Status->text().toStdString();
}

TEST_F(SetBroadTest, Screenshot)
{
    // Each language gets its own dialog, filled with that language's event texts, an empty
    // password box and a sent status.
    for (const char* lang : {"E", "C"}) {
        test::UseLanguage(lang);
        SetBroad d;
        fill(d);
        const char* const english[] = {"Attention! Utility Power Failure!",
                                       "Attention! UPS Battery Low!",
                                       "Utility Power Restored",
                                       "UPS Recovered from Low Battery",
                                       "Scheduled Shutdown Warning",
                                       "Scheduled Shutdown Aborted",
                                       "Attention! UPS Failure"};
        const char* const chinese[] = {"注意！市电中断！",   "注意！电池电压低！", "市电恢复",     "电池电压低已恢复",
                                       "即将按计划关闭系统", "已取消计划关闭",     "注意！UPS故障"};
        for (int i = 1; i <= 7; ++i)
            d.Text[static_cast<size_t>(i)]->setText(QString::fromUtf8((*lang == 'C' ? chinese : english)[i - 1]));
        d.Password->clear();
        d.Password->setPlaceholderText(CaptionFor(CaptionWindow::Broadcast, "PasswordKept", *lang == 'C'));
        d.Status->setText(
            CaptionFor(CaptionWindow::Broadcast, "TestSent", *lang == 'C').arg("250 2.0.0 OK queued as 7F3A21C04E"));
        d.show();
        QCoreApplication::processEvents();
        const QImage img = d.grab().toImage();
        EXPECT_FALSE(img.isNull());
        // The picture is saved only when UPS_SCREENSHOT_DIR is set; otherwise the test only checks
        // that the grab gave an image.
        const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            const char* name = *lang == 'C' ? "/dialog-broadcast-zh.png" : "/dialog-broadcast.png";
            EXPECT_TRUE(img.save(QString::fromLocal8Bit(dir) + name));
        }
    }
}

}  // namespace
