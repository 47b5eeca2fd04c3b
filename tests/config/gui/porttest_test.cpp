// General Setting's device picker and "Test connection" against the UPS
// simulator on a pty, and against devices that cannot be had.
#include "config/firststart.h"
#include "config/gui/porttest.h"
#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "link/status.h"
#include "platform/ini.h"
#include "support/configaid.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace ups;

namespace {

// Each test gets a temporary program folder and a private runtime directory; link is the path
// there where the simulator publishes its device. English is set first, so compared captions are
// English unless a test switches.
struct PortPicker : ::testing::Test {
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    QString link = runtime.file("ttyUPS");
    PortPicker() { test::UseLanguage("E"); }
    // Clicks Test connection and waits up to 10 s for that button to be enabled again, which marks
    // the test as over, then returns the status label.
    QString testNow(SetGeneral& g)
    {
        g.Command4->click();
        EXPECT_TRUE(test::WaitFor([&] { return g.Command4->isEnabled(); }, 10000));
        return g.Label7->text();
    }
    // Saves a screenshot only when UPS_SCREENSHOT_DIR is set; otherwise it does nothing.
    void keep(QWidget* w, const QString& name)
    {
        const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w->grab().toImage().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    }
};

}  // namespace

TEST_F(PortPicker, TestConnectionSaysWhatCameBackAndOkStoresTheDevice)
{
    test::SimProcess sim("VESPERA", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(15000)) << sim.out().toStdString();
    // [Ports] maps COM2 to the simulator's link, so the dialog opens with that device picked.
    pf.writeFile("Power.INI", "[Config]\nUPS Model=VESPERA\nCommunications Port=COM2\nLanguage=English\n"
                              "Record UPS Data=1 Minutes\n[Ports]\nCOM2=" +
                                  link.toUtf8() + "\n");
    // A fresh SetGeneral is built for each language, so its captions and answer come from the
    // language in effect.
    for (const char* language : {"E", "C"}) {
        test::UseLanguage(language);
        SetGeneral g;
        g.show();
        // The stored device is shown picked; the test answers in words.
        EXPECT_EQ(g.Combo5->currentData().toString(), link);
        const QString said = testNow(g);
        EXPECT_TRUE(said.startsWith(test::LanguageNow() == "E" ? "The UPS answered: " : "UPS回答："))
            << said.toStdString();
        // Decoded, as the monitor reads it: a reading, no bytes.
        EXPECT_TRUE(said.contains(test::LanguageNow() == "E" ? ", input " : "，输入 ")) << said.toStdString();
        keep(&g, test::LanguageNow() == "E" ? "port-test.png" : "port-test-zh.png");
    }
    // English again, because the blocks below compare English messages.
    test::UseLanguage("E");
    {
        SetGeneral g;
        // Device missing or held: each said in plain words.
        g.Combo5->addItem("gone", runtime.file("ttyUSB9"));
        g.Combo5->setCurrentIndex(g.Combo5->count() - 1);
        EXPECT_EQ(testNow(g), runtime.file("ttyUSB9") + ": no such device: check that it is plugged in");
        QFile held(runtime.file("ttyHeld"));
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        // An exclusive non-blocking flock on an ordinary file makes it held by another program for
        // as long as held stays open.
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        g.Combo5->addItem("held", held.fileName());
        g.Combo5->setCurrentIndex(g.Combo5->count() - 1);
        EXPECT_EQ(testNow(g), held.fileName() + ": busy: another program holds it");
    }
    {
        // PortTest is used directly on an empty regular file with 200 as its last argument: writes
        // succeed but nothing ever comes back, so the result must not be Answered.
        PortTest t;
        PortTestResult got;
        bool done = false;
        QFile quiet(runtime.file("ttyQuiet"));  // a file never answers
        ASSERT_TRUE(quiet.open(QIODevice::WriteOnly));
        quiet.close();
        t.start(
            quiet.fileName(), "VESPERA", [&](const PortTestResult& r) { got = r, done = true; }, 200);
        ASSERT_TRUE(test::WaitFor([&] { return done; }, 5000));
        EXPECT_NE(got.kind, PortTestResult::Answered);
    }
    {
        // A model that sends nothing this unit reads: no empty answer.
        SetGeneral g;
        // Model BACKUP against the VESPERA simulator: the message gives the byte count and the
        // printable text that came back instead of a reading.
        g.Combo1->setEditText("BACKUP");
        g.Combo5->setCurrentIndex(g.Combo5->findData(link));
        EXPECT_EQ(testNow(g), link + ": no reply this model understands (got 26 bytes: SIMV1000SIMPOWERREV-1.23)");
    }
    // Picking a device and OK store it under the COM name.
    SetGeneral g;
    // With USB as the port, picking a device and emitting activated, as a user's pick does,
    // switches the port to COM1; OK then stores the path under [Ports] COM1 and COM1 as the port.
    g.Combo2->setEditText("USB");
    g.Combo5->addItem("by-id", QStringLiteral("/dev/serial/by-id/usb-Example-if00"));
    g.Combo5->setCurrentIndex(g.Combo5->count() - 1);
    g.Combo5->activated(g.Combo5->count() - 1);
    EXPECT_EQ(g.Combo2->currentText(), "COM1");
    g.Command2->click();
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Ports", "COM1", ""), "/dev/serial/by-id/usb-Example-if00");
    EXPECT_EQ(ini::Read(pf.file("Power.INI"), "Config", "Communications Port", ""), "COM1");
}

// PortReplyWords turns a model and its command/reply pairs into the status sentence. Cases cover
// decoded readings, identity replies, non-frames shown as hex, replies the model does not send,
// and printable text with control bytes shown as <07>.
TEST(PortReply, SaidInWordsAsTheMonitorDecodesItAndNeverAsControlBytes)
{
    struct Case {
        const char* model;
        QList<PortExchange> answered;
        const char* english;
        const char* chinese;
    };
    const QByteArray frame("\x00\x93\x93\x64\x1e\xb4\x32\x0d", 8);    // 220 V in, utility on
    const QByteArray backup2("\x00\x52\xcd\x64\x30\xb0\x69\x0d", 8);  // 228 V in
    const Case cases[] = {
        {"VESPERA",
         {{"I\r", "VESPERA1ACME    1.00      \r"}, {"Y\r", frame}},
         "model VESPERA1 ACME 1.00, input 220 V",
         "型号 VESPERA1 ACME 1.00，输入 220 V"},
        {"BACKUP2", {{"V", backup2}}, "input 228 V", "输入 228 V"},
        // No closing carriage return: not a frame, shown as hex bytes.
        {"VESPERA",
         {{"Y\r", QByteArray("\x80\x01\x02\x1b", 4)}},
         "no reply this model understands (got 4 bytes: 80 01 02 1B)",
         "没有此型号能读懂的回答（收到4字节：80 01 02 1B）"},
        {"VESPERA",
         {{"I\r", "VESPERA1ACME    1.00      \r"}, {"Y\r", QByteArray("\x80\x01", 2)}},
         "model VESPERA1 ACME 1.00, a reply this model does not send: 80 01",
         "型号 VESPERA1 ACME 1.00，此型号不会发出的回答：80 01"},
        {"ON LINE",
         {{"MD\r", "ACME,LINE-1000,1.0\r"}, {"Q1\r", "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r"}},
         "model ACME LINE-1000, input 228.0 V",
         "型号 ACME LINE-1000，输入 228.0 V"},
        // Nothing the model reads: said so, never an empty answer.
        {"ON LINE",
         {{"Q1\r", "\x07NAK\r"}},
         "no reply this model understands (got 5 bytes: <07>NAK)",
         "没有此型号能读懂的回答（收到5字节：<07>NAK）"},
        {"SMART UPS",
         {{"Y", "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r"}},
         "no reply this model understands (got 47 bytes: (228.0 227.0 230.1 023 50.1 2.27 35.0 00001000)",
         "没有此型号能读懂的回答（收到47字节：(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000）"},
        {"SMART UPS", {{"\x01", "SIM SMART 1500\r\n"}, {"Y", "SM\r\n"}}, "model SIM SMART 1500", "型号 SIM SMART 1500"},
    };
    // The monitor's own readings are not touched by a test's replies.
    Ups().status.ModelName = "Mine";
    // These values are distinctive so the checks after the loop catch any write into the monitor's
    // live status while replies are decoded.
    Ups().status.InVolt = 123;
    Ups().flags.UtilityOk = kFalse;
    // Each case is worded twice, switching language between the two calls.
    for (const Case& c : cases) {
        test::UseLanguage("E");
        EXPECT_EQ(PortReplyWords(c.model, c.answered).toStdString(), c.english) << c.model;
        test::UseLanguage("C");
        EXPECT_EQ(PortReplyWords(c.model, c.answered).toStdString(), c.chinese) << c.model;
    }
    test::UseLanguage("E");
    EXPECT_EQ(Ups().status.ModelName, "Mine");
    EXPECT_EQ(Ups().status.InVolt, 123.0f);
    EXPECT_EQ(Ups().flags.UtilityOk, kFalse);
}

// Typed key by key, a path in the device box moves the port to COM1. Command5 is both Detect and
// Cancel, so idle means its caption reads Detect again.
TEST_F(PortPicker, DetectFindsATypedDeviceAndOkStoresIt)
{
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(15000)) << sim.out().toStdString();
    pf.writeFile("Power.INI", "[Config]\nUPS Model=VESPERA\nCommunications Port=USB\nLanguage=English\n"
                              "Record UPS Data=1 Minutes\n");
    SetGeneral g;
    g.show();
    // The device box takes any path, typed key by key.
    g.Combo5->lineEdit()->clear();
    QTest::keyClicks(g.Combo5->lineEdit(), link);
    EXPECT_EQ(g.Combo5->currentText(), link);
    EXPECT_EQ(g.Combo2->currentText(), "COM1");
    auto idle = [&] { return g.Command5->text() == "Detect"; };
    // Cancel while a silent unit is tried: said, with what was tried.
    ASSERT_TRUE(sim.control("silent on", 15000));
    g.Command5->click();
    EXPECT_EQ(g.Command5->text(), "Cancel");
    // Waiting for "Trying" makes sure a try is under way before the cancel.
    ASSERT_TRUE(test::WaitFor([&] { return g.Label7->text().startsWith("Trying"); }, 10000));
    g.Command5->click();
    EXPECT_TRUE(idle());
    // The cancel message lists the devices tried so far, the first reported as not there.
    EXPECT_TRUE(g.Label7->text().startsWith("Detect cancelled. Tried: USB (not there)"))
        << g.Label7->text().toStdString();
    // With replies back on, the second Detect runs to the end; 30 s leaves room for every family
    // to be tried.
    ASSERT_TRUE(sim.control("silent off", 15000));
    g.Command5->click();
    ASSERT_TRUE(test::WaitFor(idle, 30000));
    EXPECT_EQ(g.Label7->text(), "ON LINE on " + link + ": LINE-SIM OL-2000");
    EXPECT_EQ(g.Combo1->currentText(), "ON LINE");
    // OK stores the found model, COM1 as the port and the typed path under [Ports].
    g.Command2->click();
    const QString ini = pf.file("Power.INI");
    EXPECT_EQ(ini::Read(ini, "Config", "UPS Model", ""), "ON LINE");
    EXPECT_EQ(ini::Read(ini, "Config", "Communications Port", ""), "COM1");
    EXPECT_EQ(ini::Read(ini, "Ports", "COM1", ""), link);
}

// The first start's General Setting after Detect, in both languages (the
// README's pictures: UPS_SCREENSHOT_DIR, at QT_SCALE_FACTOR=2).
TEST_F(PortPicker, DetectSaysWhatItFoundInEitherLanguage)
{
    // For each locale the file is removed, because WriteFirstConfig keeps a file that is already
    // there. LoadConfig then takes its language from what first start wrote.
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(15000)) << sim.out().toStdString();
    for (const char* locale : {"en_US", "zh_CN"}) {
        QFile::remove(pf.file("Power.INI"));
        ASSERT_TRUE(WriteFirstConfig(locale));
        LoadConfig();
        const bool zh = test::LanguageNow() == "C";
        EXPECT_EQ(zh, locale[0] == 'z');
        SetGeneral g;
        g.show();
        g.Combo5->lineEdit()->clear();
        QTest::keyClicks(g.Combo5->lineEdit(), link);
        g.Command5->click();
        // Detect's end is awaited through the Test connection button being enabled again, not
        // through the Detect caption.
        ASSERT_TRUE(test::WaitFor([&] { return g.Command4->isEnabled(); }, 30000));
        EXPECT_EQ(g.Label7->text(),
                  zh ? link + " 上的 ON LINE：LINE-SIM OL-2000" : "ON LINE on " + link + ": LINE-SIM OL-2000");
        keep(&g, zh ? "detect-zh.png" : "detect.png");
    }
    // English is restored for the tests that run after this one in the same process.
    test::UseLanguage("E");
}
