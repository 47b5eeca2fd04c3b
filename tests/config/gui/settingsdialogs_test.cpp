// The settings dialogs driven as a user drives them, Power.INI read back.
#include "config/gui/settingsdialogs.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "config/firststart.h"
#include "config/loadconfig.h"
#include "gui/formdialog.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/serialport.h"
#include "support/tempfolder.h"
#include "support/typing.h"
#include "support/whenup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Reads the whole file; a file that cannot be opened reads as an empty array.
QByteArray slurp(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Records what the dialogs ask the shell for: it counts panel re-captions and keeps the text of
// each message box and each help request, as object name and page, showing nothing.
struct RecordingUi : ShellUi {
    int panelCaptions = 0;
    QStringList boxes;
    void applyPanelCaptions() override { ++panelCaptions; }
    void messageBox(const QString&, const QString& text, bool) override { boxes << text; }
    QStringList help;
    void showHelp(QWidget* from, const QString& page) override { help << from->objectName() + " " + page; }
};

// Types over the whole box as a user does after selecting all of it; an
// empty text deletes it.
void retype(QWidget* box, const QString& text)
{
    // Focus comes first so the keys reach the box; Ctrl+A selects its text and what is typed
    // replaces the selection. Delete is needed only for empty text, which types nothing.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// SetUi routes every message box and help request to the recorder for the test's length.
struct SettingsDialogs : ::testing::Test {
    test::TempProgramFolder pf;
    RecordingUi ui;
    SettingsDialogs()
    {
        SetUi(&ui);
        test::UseLanguage("E");
    }
    QString ini() const { return pf.file("Power.INI"); }
};

}  // namespace

TEST_F(SettingsDialogs, AFreshFileShowsTheDefaults)
{
    // With no Power.INI at all, the combo boxes show "0".
    SetGeneral g;
    EXPECT_EQ(g.Combo1->currentText(), "0");
    EXPECT_EQ(g.Combo2->currentText(), "0");
    EXPECT_EQ(g.Combo3->currentText(), "1 Minutes");
    EXPECT_EQ(g.Combo4->currentText(), "0");
    EXPECT_FALSE(g.Check1->isChecked());
    SetShutPara p;
    for (QLineEdit* t : {p.Text1, p.Text3, p.Text4})
        EXPECT_EQ(t->text(), "0");
    EXPECT_EQ(p.Text2->text(), "0.2");  // the shortest turn-off delay a UPS reads
    SetShutSeq s;
    for (QCheckBox* c : {s.Check1, s.Check2, s.Check3, s.Check4, s.Check5})
        EXPECT_FALSE(c->isChecked());
    EXPECT_EQ(s.Text1->text(), "");
    EXPECT_FALSE(QFile::exists(ini()));  // opening writes nothing
}

TEST_F(SettingsDialogs, AFirstStartFileIsShownAsUsedAndOkUntouchedChangesNothing)
{
    // The first call writes the file; the second returns false and leaves it.
    ASSERT_TRUE(WriteFirstConfig("en_US"));
    EXPECT_FALSE(WriteFirstConfig("zh_CN"));  // a file that is there stays
    const QByteArray written = slurp(ini());
    LoadConfig();
    SetGeneral g;
    EXPECT_EQ(g.Combo1->currentText(), "ON LINE");
    EXPECT_EQ(g.Combo2->currentText(), "USB");
    EXPECT_EQ(g.Combo3->currentText(), "1 Minutes");
    EXPECT_EQ(g.Combo4->currentText(), "English");
    // Each dialog is OK'd untouched in turn; the final byte compare shows that none of them
    // changed the file.
    g.Command2->click();
    SetShutPara p;
    // The values the monitor falls back to.
    EXPECT_EQ(QStringList({p.Text1->text(), p.Text2->text(), p.Text3->text(), p.Text4->text()}),
              QStringList({"1", "0.2", "3", "3"}));
    p.Command2->click();
    SetShutSeq s;
    for (QCheckBox* c : {s.Check1, s.Check2, s.Check3, s.Check4, s.Check5})
        EXPECT_FALSE(c->isChecked());
    s.Command2->click();
    EXPECT_TRUE(ui.boxes.isEmpty()) << ui.boxes.join('\n').toStdString();
    // The three dialogs have different types, so they are listed as FormDialog pointers.
    for (FormDialog* d : std::initializer_list<FormDialog*>{&g, &p, &s})
        EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(slurp(ini()), written);
}

// A person clears a box with BackSpace, one key at a time, and types the
// new value: every step stays as typed; only leaving the box or OK corrects.
TEST_F(SettingsDialogs, BoxesTakeWhatIsTypedKeyByKeyAndCorrectOnlyAtLeavingOrOk)
{
    pf.writeFile("Power.INI", "[Config]\nLow Battery=1\nTurnOff Delay=1\nWarning Message=3\nAC Fail=3\n"
                              "Runtime Left=5\nRecord UPS Data=1 Minutes\n");
    struct Case {
        const char* box;
        const char* typed;
        const char* key;
        const char* stored;
    };
    const Case shutdown[] = {
        {"Text1", "10", "Low Battery", "10"},     {"Text2", "0.5", "TurnOff Delay", "0.5"},
        {"Text3", "12", "Warning Message", "12"}, {"Text4", "0.25", "AC Fail", "0.25"},
        {"Text5", "15", "Runtime Left", "15"},
    };
    {
        SetShutPara p;
        p.show();
        for (const Case& c : shutdown) {
            auto* box = p.findChild<QLineEdit*>(c.box);
            // ClearKeyByKey calls the lambda after each BackSpace with the text expected, so any
            // correction while typing fails the check.
            test::ClearKeyByKey(box, [&](const QString& now) { EXPECT_EQ(box->text(), now) << c.box; });
            QTest::keyClicks(box, c.typed);
            EXPECT_EQ(box->text(), c.typed) << c.box;
        }
        p.Command2->click();
        EXPECT_EQ(p.result(), QDialog::Accepted);
        for (const Case& c : shutdown)
            EXPECT_EQ(ini::Read(ini(), "Config", c.key, ""), c.stored) << c.key;
    }
    {
        SetGeneral g;
        g.show();
        // The interval is an editable combo; its line edit is what a person types into.
        QLineEdit* interval = g.Combo3->lineEdit();
        test::ClearKeyByKey(interval, [&](const QString& now) { EXPECT_EQ(interval->text(), now); });
        QTest::keyClicks(interval, "12");  // the word is added at OK
        EXPECT_EQ(interval->text(), "12");
        g.Command2->click();
        EXPECT_EQ(ini::Read(ini(), "Config", "Record UPS Data", ""), "12 Minutes");
    }
    // Left empty or wrong, a box is corrected when the person leaves it, and
    // says why.
    SetShutPara p;
    p.show();
    struct Left {
        QLineEdit* box;
        const char* typed;
        const char* shown;
    };
    // Empty or unreadable text falls back on leaving: Text1 "" to 1, Text2 "x" to 1, Text3 "-" to
    // 3, Text4 "" to 3, and Text5 "0" becomes empty.
    const Left left[] = {
        {p.Text1, "", "1"}, {p.Text2, "x", "1"}, {p.Text3, "-", "3"}, {p.Text4, "", "3"}, {p.Text5, "0", ""},
    };
    for (const Left& c : left) {
        retype(c.box, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.typed));
        // Leave moves focus out of the box, which is when the correction runs.
        test::Leave(c.box);
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.shown)) << c.box->objectName().toStdString() << " " << c.typed;
    }
    // A stored negative delay shows as the box's replacement.
    pf.setConfig("AC Fail", "-2");
    SetShutPara again;
    EXPECT_EQ(again.Text4->text(), "3");
}

TEST_F(SettingsDialogs, GeneralOkWritesItsKeysInOrderAndTakesEffect)
{
    // The file starts in Chinese with one unrelated key; LoadConfig makes Chinese the current
    // language.
    pf.writeFile("Power.INI", "[Config]\nLanguage=Chinese\nLow Battery=2\n");
    LoadConfig();
    ASSERT_EQ(test::LanguageNow(), "C");
    SetGeneral g;
    retype(g.Combo1, "SMART UPS");
    g.Combo2->setCurrentText("USB");
    // Picked from the list, the entry keeps its lowercase "minutes" when stored.
    g.Combo3->setCurrentIndex(3);  // "8 minutes", picked from the list
    g.Combo4->setCurrentText("English");
    g.Check1->setChecked(true);
    EXPECT_TRUE(g.Check2->isChecked());  // desktop notifications: on unless switched off
    g.Check2->setChecked(false);
    g.Command2->click();
    EXPECT_EQ(g.result(), QDialog::Accepted);
    // Language keeps its place with the new value, Low Battery is untouched, and the dialog's
    // other keys are appended in its order.
    EXPECT_EQ(slurp(ini()), "[Config]\nLanguage=English\nLow Battery=2\nUPS Model=SMART UPS\n"
                            "Communications Port=USB\nRecord UPS Data=8 minutes\nMessageEnable=1\n"
                            "Desktop Notifications=0\n");
    EXPECT_FALSE(CurrentSettings().desktopNotifications);
    // LoadConfig ran and the panel was re-captioned at once.
    EXPECT_EQ(test::LanguageNow(), "E");
    EXPECT_EQ(CurrentLink().ModelKey, "SMART UPS");
    // 8 minutes times 60 is 480 s.
    EXPECT_EQ(CurrentSettings().RecordInterval, std::chrono::seconds(480));
    EXPECT_TRUE(CurrentSettings().popupWarnings);
    // OK re-captions the panel exactly once.
    EXPECT_EQ(ui.panelCaptions, 1);

    // "8 minutes" shows as stored next time and OK keeps it.
    const QByteArray before = slurp(ini());
    SetGeneral again;
    EXPECT_EQ(again.Combo3->currentText(), "8 minutes");
    again.Command2->click();
    EXPECT_EQ(slurp(ini()), before);
}

TEST_F(SettingsDialogs, ShutdownOkWritesTheirKeys)
{
    SetShutPara p;
    // Low Battery 1.5 is 90 s, the empty Warning Message is stored as 3, and AC Fail 10 is 600 s.
    retype(p.Text1, "1.5");
    retype(p.Text2, "2");
    retype(p.Text3, "");
    retype(p.Text4, "10");
    p.Command2->click();
    EXPECT_EQ(slurp(ini()), "[Config]\nLow Battery=1.5\nTurnOff Delay=2\nWarning Message=3\nAC Fail=10\n");
    EXPECT_EQ(CurrentSettings().LowBattDelay, std::chrono::seconds(90));
    EXPECT_EQ(CurrentSettings().AcFailDelay, std::chrono::seconds(600));

    // The file is removed so the Shutdown Setting's keys are compared alone.
    QFile::remove(ini());
    SetShutSeq s;
    s.Check1->setChecked(true);
    retype(s.Text1, "/usr/local/bin/save-all --now");
    s.Check3->setChecked(true);
    s.Check5->setChecked(true);
    s.Command2->click();
    // Unchecked boxes are written as 0, and Shutdown Action is PowerOff when its combo is left
    // alone.
    EXPECT_EQ(slurp(ini()), "[Config]\nCommand File=1\nFile Path=/usr/local/bin/save-all --now\nAutoSave=0\n"
                            "Shutdown System=1\nShutdown Action=PowerOff\nTurnOff UPS=0\nDisplay Closed Files=1\n");
}

// Whether the computer can be powered off is asked at OK, not found out at
// the end of an outage. These tests never reach a logind.
TEST_F(SettingsDialogs, ShutdownSettingSaysAtOkWhenThisComputerCannotBePoweredOff)
{
    struct Case {
        const char* name;
        const char* helper;  // "" none, else its mode
        const char* action;
        const char* box;  // in the message, "" no message
    } cases[] = {
        {"no shut.exe, no logind", "", "Hibernate", "\nno system bus"},
        {"shut.exe not executable", "0644", "PowerOff", "shut.exe is not an executable file"},
        {"shut.exe ready", "0755", "PowerOff", ""},
    };
    // OK reloads the file, so the language has to be stored in it to stay English.
    pf.setConfig("Language", "English");  // OK reloads the file
    test::UseLanguage("E");
    for (const Case& c : cases) {
        ui.boxes.clear();
        // shut.exe is removed on each pass so the cases do not depend on one another; mode 0755
        // adds owner execute, 0644 gives read and write only.
        QFile::remove(pf.file("shut.exe"));
        if (*c.helper) {
            pf.writeFile("shut.exe", "#!/bin/sh\n");
            QFile::setPermissions(pf.file("shut.exe"), QByteArray(c.helper) == "0755"
                                                           ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           : QFile::ReadOwner | QFile::WriteOwner);
        }
        SetShutSeq s;
        s.Check3->setChecked(true);
        // Index 1 of the action combo is Hibernate, index 0 PowerOff.
        s.Combo1->setCurrentIndex(QByteArray(c.action) == "Hibernate" ? 1 : 0);
        s.Command2->click();
        // The action is written whatever message follows; the dialog may accept later, hence the
        // wait.
        EXPECT_EQ(ini::Read(ini(), "Config", "Shutdown Action", ""), c.action) << c.name;
        ASSERT_TRUE(test::WaitFor([&] { return s.result() == QDialog::Accepted; })) << c.name;
        if (*c.box) {
            ASSERT_EQ(ui.boxes.size(), 1) << c.name;
            EXPECT_TRUE(ui.boxes[0].contains(QString::fromUtf8(c.box))) << c.name << ": " << ui.boxes[0].toStdString();
        } else {
            EXPECT_TRUE(ui.boxes.isEmpty()) << c.name;
        }
    }
    // Off, nothing is asked.
    SetShutSeq s;
    s.Check3->setChecked(false);
    ui.boxes.clear();
    s.Command2->click();
    EXPECT_EQ(s.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(SettingsDialogs, ShutdownParameterRefusesATurnOffDelayNoUpsReads)
{
    test::UseLanguage("E");
    // A stored delay no UPS reads shows as the one that would be sent.
    for (const auto& [stored, shown] : {std::pair{"0", "0.2"}, {"12", "10"}, {"x", "1"}, {"0.5", "0.5"}}) {
        pf.writeFile("Power.INI", QByteArray("[Config]\nTurnOff Delay=") + stored + "\n");
        SetShutPara p;
        EXPECT_EQ(p.Text2->text(), shown) << stored;
    }
    QFile::remove(ini());
    for (const char* bad : {"0", "12", "2.5", "0.25"}) {
        ui.boxes.clear();
        SetShutPara p;
        // Warning Message is set to 3 first, because a fresh folder shows 0 there and a 0 warning
        // is itself refused at OK.
        retype(p.Text3, "3");
        retype(p.Text2, bad);
        p.Command2->click();
        EXPECT_NE(p.result(), QDialog::Accepted) << bad;
        ASSERT_EQ(ui.boxes.size(), 1) << bad;
        EXPECT_TRUE(ui.boxes[0].contains(".2 to .9 or 1 to 10 minutes")) << bad;
        EXPECT_FALSE(QFile::exists(ini())) << bad;  // nothing written
    }
    SetShutPara p;
    retype(p.Text3, "3");
    retype(p.Text2, "0.5");
    p.Command2->click();
    EXPECT_EQ(p.result(), QDialog::Accepted);
    EXPECT_EQ(ini::Read(ini(), "Config", "TurnOff Delay", ""), "0.5");
}

TEST_F(SettingsDialogs, CancelEscapeAndTheFrameWriteNothing)
{
    // CRLF line ends and spaces around '=' make the byte compare catch any rewrite of the file,
    // not only changed values.
    const QByteArray start = "[Config]\r\nUPS Model = VESPERA\r\nAC Fail=5\r\nCommand File=1\r\n";
    pf.writeFile("Power.INI", start);
    // The three ways to leave: the Cancel button, Escape sent to the focused widget, and closing
    // the window.
    const std::vector<std::function<void(QDialog*, QPushButton*)>> ways = {
        [](QDialog*, QPushButton* cancel) { cancel->click(); },
        [](QDialog* d, QPushButton*) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); },
        [](QDialog* d, QPushButton*) { d->close(); },
    };
    for (const auto& way : ways) {
        SetGeneral g;
        retype(g.Combo1, "BACKUP");
        way(&g, g.Command3);
        SetShutPara p;
        retype(p.Text4, "7");
        way(&p, p.Command3);
        SetShutSeq s;
        // The file has Command File=1, so unchecking Check1 is a real change that must not be
        // stored.
        s.Check1->setChecked(false);
        way(&s, s.Command3);
        // Only the general dialog's result is checked; the byte compare covers all three.
        EXPECT_EQ(g.result(), QDialog::Rejected);
        EXPECT_EQ(slurp(ini()), start);
    }
}

TEST_F(SettingsDialogs, EnterIsOkFromTheBoxes)
{
    SetGeneral g;
    g.show();
    retype(g.Combo1, "VESPERA");
    // Return in the combo's line edit acts as OK.
    QTest::keyClick(g.Combo1->lineEdit(), Qt::Key_Return);  // where the focus is
    EXPECT_EQ(g.result(), QDialog::Accepted);
    EXPECT_EQ(ini::Read(ini(), "Config", "UPS Model", ""), "VESPERA");
    // Nothing typed is added to the list.
    EXPECT_EQ(g.Combo1->count(), 6);

    SetShutPara p;
    p.show();
    retype(p.Text3, "4");
    QTest::keyClick(p.Text3, Qt::Key_Enter);
    EXPECT_EQ(ini::Read(ini(), "Config", "Warning Message", ""), "4");

    SetShutSeq s;
    s.show();
    s.Check2->setFocus();
    // Return on a check box also acts as OK; AutoSave is written as 0 because Check2 is off.
    QTest::keyClick(s.Check2, Qt::Key_Return);
    EXPECT_EQ(ini::Read(ini(), "Config", "AutoSave", ""), "0");
    EXPECT_EQ(s.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogs, WhatTheMonitorWouldNotUseIsRefusedWithWhy)
{
    pf.writeFile("Power.INI", "[Config]\nCommunications Port=COM1\nRecord UPS Data=2 Minutes\nLow Battery=1\n"
                              "TurnOff Delay=1\nWarning Message=3\nAC Fail=5\n");
    const QByteArray start = slurp(ini());
    // Leaving the box: it keeps a usable text and says why in its tip.
    {
        SetGeneral g;
        g.show();
        // An unreadable interval falls back to "1 Minutes" when left, and the tooltip gives the
        // form it expects.
        retype(g.Combo3, "x");
        test::Leave(g.Combo3->lineEdit());
        EXPECT_EQ(g.Combo3->currentText(), "1 Minutes");
        EXPECT_TRUE(g.Combo3->lineEdit()->toolTip().contains("followed by \" Minutes\""));
        SetShutPara p;
        p.show();
        retype(p.Text1, "a");
        test::Leave(p.Text1);
        EXPECT_EQ(p.Text1->text(), "1");
        EXPECT_TRUE(p.Text1->toolTip().startsWith("Minutes, a number"));
    }
    // At OK: a message naming the box, nothing written, the box to retype.
    struct Case {
        const char* name;
        std::function<QDialog*()> open;
        const char* said;
    };
    // Each case opens its dialog with new; the unique_ptr below deletes it, and Command2 is found
    // by name because the dialogs differ in type.
    const Case cases[] = {
        {"port COM9",
         [] {
             auto* g = new SetGeneral;
             retype(g->Combo2, "COM9");
             return g;
         },
         "Communications Port: choose USB, COM1 to COM4"},
        {"12-digit interval",
         [] {
             auto* g = new SetGeneral;
             g->Combo3->setEditText("999999999999 Minutes");
             // An interval beyond the largest accepted number of minutes is refused, and the
             // message names that largest value.
             return g;
         },
         "Record UPS data: at most 35791394 minutes."},
        {"warning every 0 minutes",
         [] {
             auto* p = new SetShutPara;
             retype(p->Text3, "0");
             return p;
         },
         "Pop-up warning message every: must be more than 0 minutes."},
        {"12-digit delay",
         [] {
             auto* p = new SetShutPara;
             retype(p->Text4, "123456789012");
             return p;
         },
         "After AC failure,Commence computer shutdown sequence in: must be at most 35791394 minutes."},
    };
    for (const Case& c : cases) {
        ui.boxes.clear();
        std::unique_ptr<QDialog> d(c.open());
        d->findChild<QPushButton*>("Command2")->click();
        EXPECT_NE(d->result(), QDialog::Accepted) << c.name;
        ASSERT_EQ(ui.boxes.size(), 1) << c.name;
        EXPECT_TRUE(ui.boxes[0].contains(c.said)) << c.name << ": " << ui.boxes[0].toStdString();
        EXPECT_EQ(slurp(ini()), start) << c.name;
    }
    // A zero the monitor uses as shown is taken: no countdown delay.
    SetShutPara p;
    retype(p.Text4, "0");
    p.Command2->click();
    EXPECT_EQ(p.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogs, F1OpensTheDialogsHelpPage)
{
    // F1 from any focused child reaches showHelp with the dialog's object name and its page.
    SetGeneral g;
    g.show();
    QTest::keyClick(g.Combo1->lineEdit(), Qt::Key_F1);
    SetShutSeq s;
    s.show();
    QTest::keyClick(s.Check1, Qt::Key_F1);
    EXPECT_EQ(ui.help, QStringList({"SetGeneral settings.html", "SetShutSeq shutdown.html"}));
}

TEST_F(SettingsDialogs, BrowsePutsTheChosenPathAndCancelKeepsIt)
{
    pf.writeFile("closeapps.sh", "#!/bin/sh\n");
    SetShutSeq s;
    s.Text1->setText("/old/path");
    // WhenUp acts on the next file dialog shown; rejecting it leaves the old path in place.
    test::WhenUp<QFileDialog>([](QFileDialog* d) { d->reject(); });
    s.Command1->click();
    EXPECT_EQ(s.Text1->text(), "/old/path");

    QString startedIn;
    // The file dialog opens in the program folder; setting the name and finishing with Accepted
    // puts that path in Text1.
    test::WhenUp<QFileDialog>([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        // What a user types as the file name (a click on it is the same, once
        // the folder has been read).
        d->findChild<QLineEdit*>("fileNameEdit")->setText(pf.file("closeapps.sh"));
        static_cast<QDialog*>(d)->done(QDialog::Accepted);  // as OK does once the file dialog has checked the name
    });
    s.Command1->click();
    EXPECT_EQ(startedIn, QDir(pf.path()).absolutePath());
    EXPECT_EQ(s.Text1->text(), pf.file("closeapps.sh"));
}

// The handlers are registered before each Show call because those calls block while their dialog
// is modal. Browse opens the file dialog, whose handler closes every window, so both dialogs end
// as Cancel and nothing is written.
TEST_F(SettingsDialogs, ClosingEveryWindowEndsAnOpenDialogAsCancel)
{
    pf.setConfig("AC Fail", "5");
    const QByteArray before = slurp(ini());
    // The exit comes from a timer while the dialog (and the file dialog it
    // opened) are modal.
    test::WhenUp<QFileDialog>([](QFileDialog*) { CloseDialogs(); });
    test::WhenUp<SetShutSeq>([](SetShutSeq* d) { d->Command1->click(); });
    ShowShutdownSetting(nullptr);
    test::WhenUp<SetShutPara>([](SetShutPara* d) {
        d->Text4->setText("9");
        CloseDialogs();
    });
    ShowShutdownParameters(nullptr);
    EXPECT_EQ(slurp(ini()), before);
    // No modal window is left once both calls return.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SettingsDialogs, ChineseCaptions)
{
    // Under Chinese the window title stays in English while the label and buttons are translated;
    // the Cancel caption keeps its trailing space.
    test::UseLanguage("C");
    SetGeneral g;
    EXPECT_EQ(g.windowTitle(), "General Setting");
    EXPECT_EQ(g.findChild<QLabel*>("Label2")->text(), QString::fromUtf8("UPS型号："));
    EXPECT_EQ(g.Command2->text(), QString::fromUtf8("确定"));
    SetShutSeq s;
    EXPECT_EQ(s.Command3->text(), QString::fromUtf8("取消 "));
    EXPECT_EQ(s.Command1->text(), "....");
    test::UseLanguage("E");
    SetShutPara p;
    EXPECT_EQ(p.findChild<QLabel*>("Label1")->text(), "If low battery occurs,Commence shutdwon sequence in:");
}
