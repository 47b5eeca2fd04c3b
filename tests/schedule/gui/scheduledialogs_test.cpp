// The schedule editor driven as a user drives it, Power.INI read back.
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "gui/formdialog.h"
#include "link/network.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "schedule/gui/scheduledialogs.h"
#include "schedule/scheduler.h"
#include "support/tempfolder.h"
#include "support/typing.h"
#include "support/whenup.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace ups;

namespace {

QByteArray slurp(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void retype(QWidget* box, const QString& text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Home, then one key per digit, as a person types a time over the one shown.
void typeTime(QTimeEdit* box, const char* digits)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (const char* d = digits; *d; ++d)
        QTest::keyClick(box, *d);
}

QStringList rows(const SetShedule& s)
{
    QStringList out;
    for (int i = 0; i < s.List1->count(); ++i)
        out << s.List1->item(i)->text();
    return out;
}

struct ScheduleEditor : ::testing::Test {
    test::TempProgramFolder pf;
    ScheduleEditor()
    {
        test::UseLanguage("E");
        ups::test::SetModelKey("BACKUP");
        // A Wednesday.
        clock::setFixed(QDateTime(QDate(2026, 12, 2), QTime(9, 0, 0)));
    }
    QString ini() const { return pf.file("Power.INI"); }
    QString task(int n) const { return ini::Read(ini(), "Schedule", QStringLiteral("Task%1").arg(n), "NULL"); }
};

}  // namespace

TEST_F(ScheduleEditor, OpensWithTheStoredListInItsOrderAndToday)
{
    SetShedule empty;
    EXPECT_EQ(empty.List1->count(), 0);
    EXPECT_EQ(empty.Text1->text(), "2026-12-2");

    pf.writeFile("Power.INI",
                 "[Schedule]\nTask0=D A 10:00:00 2026-12-2\nTask1=bad entry\nTask2=E5B 07:30:00 2026-12-2\n");
    SetShedule s;
    EXPECT_EQ(rows(s), (QStringList{"10:00:00 2026-12-2 Wednsday  <<UPS Self-Test for 10 Secs>> Once", "bad entry",
                                    "07:30:00 2026-12-2 Wednsday  <<UPS Self Test 5 Mins>> Daily"}));
    test::UseLanguage("C");
    SetShedule zh;
    EXPECT_EQ(zh.List1->item(0)->text(), QString::fromUtf8("10:00:00 2026-12-2 星期三  <<UPS自我测试10秒钟>> 一次"));
    EXPECT_EQ(zh.Command8->text(), QString::fromUtf8("清除"));
    EXPECT_EQ(zh.Command6->text(), "<<");
}

TEST_F(ScheduleEditor, OkWithoutChangesLeavesTheFileAsItWas)
{
    const QByteArray start = "[Config]\r\nLanguage=English\r\n[Schedule]\r\nTask0 = D A 10:00:00 2026-12-2\r\n"
                             "Task1=D A 10:00:00 2026-12-2 \r\nTask2=hand-written\r\n";
    pf.writeFile("Power.INI", start);
    for (int i = 0; i < 2; ++i) {
        SetShedule s;
        s.Command5->click();
        EXPECT_EQ(s.result(), QDialog::Accepted);
        EXPECT_EQ(slurp(ini()), start);
    }
    // Cancel after changes, Escape and the frame store nothing.
    const std::vector<std::function<void(SetShedule&)>> ways = {
        [](SetShedule& s) { s.Command1->click(); },
        [](SetShedule& s) { QTest::keyClick(s.List1, Qt::Key_Escape); },
        [](SetShedule& s) { s.close(); },
    };
    for (const auto& way : ways) {
        SetShedule s;
        s.Command8->click();
        way(s);
        EXPECT_EQ(s.result(), QDialog::Rejected);
        EXPECT_EQ(slurp(ini()), start);
    }
}

TEST_F(ScheduleEditor, RemoveAddAndOkRenumberInTheShownOrder)
{
    pf.writeFile("Power.INI", "[Schedule]\nTask0=D A 10:00:00 2026-12-2\nTask1=C B 11:00:00 2026-12-1\n"
                              "Task2=E5B 07:30:00 2026-12-2\n");
    SetShedule s;
    s.List1->setCurrentRow(1);
    s.Command4->click();
    // The removed row stays as a blank line until the window closes.
    EXPECT_EQ(s.List1->count(), 3);
    EXPECT_EQ(s.List1->item(1)->text(), "");
    // Remove with nothing selected does nothing.
    s.List1->clearSelection();
    s.Command4->click();
    EXPECT_EQ(s.List1->item(0)->text().left(8), "10:00:00");

    // A new task for 12 minutes on the next day, weekly.
    s.Command7->click();
    test::WhenUp<SetTask>([](SetTask* t) {
        typeTime(t->Text1, "081500");
        t->Option5->setChecked(true);
        retype(t->Text2, "12");  // kept to 9 at OK
        t->Option8->setChecked(true);
        t->Command5->click();
    });
    s.Command3->click();
    EXPECT_EQ(s.List1->item(0)->text(), "08:15:00 2026-12-3 Thursday <<UPS Self Test 9 Mins>> Weekly");
    s.Command5->click();
    EXPECT_EQ(task(0), "E9C 08:15:00 2026-12-3");
    EXPECT_EQ(task(1), "D A 10:00:00 2026-12-2");
    EXPECT_EQ(task(2), "E5B 07:30:00 2026-12-2");
    EXPECT_EQ(task(3), "NULL");
}

TEST_F(ScheduleEditor, TaskWindowDefaultsRulesAndCancel)
{
    SetShedule s;
    test::WhenUp<SetTask>([](SetTask* t) {
        EXPECT_EQ(t->Text1->text(), "09:00:00");
        EXPECT_TRUE(t->Option4->isChecked());
        EXPECT_TRUE(t->Option6->isChecked());
        EXPECT_EQ(t->Text2->text(), "1");
        EXPECT_EQ(t->Text2->toolTip(), "1 to 9");
        // Each digit is taken as typed: no step between falls back to now.
        typeTime(t->Text1, "2");
        EXPECT_EQ(t->Text1->text(), "2:00:00");
        typeTime(t->Text1, "2330");
        EXPECT_EQ(t->Text1->text(), "23:30:00");
        typeTime(t->Text1, "164059");
        EXPECT_EQ(t->Text1->text(), "16:40:59");
        // A 9 in the hours can only be 09: the next digit is the minutes.
        typeTime(t->Text1, "9");
        EXPECT_EQ(t->Text1->time().hour(), 9);
        QTest::keyClick(t->Text1, Qt::Key_9);
        EXPECT_EQ(t->Text1->text(), "09:09:59");
        // The minutes box keeps a whole number, from the moment it is left.
        retype(t->Text2, "0");
        EXPECT_EQ(t->Text2->text(), "0");
        test::Leave(t->Text2);
        EXPECT_EQ(t->Text2->text(), "1");
        // More than the entry holds is refused, and the box says why beside
        // itself, clear of OK.
        retype(t->Text2, "99");
        test::Leave(t->Text2);
        EXPECT_EQ(t->Text2->text(), "9");
        EXPECT_EQ(t->Text2->toolTip(), "A self-test runs 1 to 9 minutes.");
        const QRect ok(t->Command5->mapToGlobal(QPoint(0, 0)), t->Command5->size());
        // (The Tab key's release has hidden it again; where it was put stays.)
        const QLabel* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel"))
                tip = qobject_cast<QLabel*>(w);
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->text(), "A self-test runs 1 to 9 minutes.");
        // Beside the box, not below it where the buttons are.
        const QRect box(t->Text2->mapToGlobal(QPoint(0, 0)), t->Text2->size());
        EXPECT_LT(tip->geometry().top(), box.bottom());
        EXPECT_GT(tip->geometry().left(), box.left());
        EXPECT_FALSE(tip->geometry().intersects(ok))
            << tip->geometry().x() << "," << tip->geometry().y() << " " << tip->width() << "x" << tip->height()
            << " OK " << ok.x() << "," << ok.y() << " " << ok.width() << "x" << ok.height();
        t->Text2->setText("3.5");
        EXPECT_EQ(t->Text2->text(), "4");
        t->Command1->click();
    });
    s.Command3->click();
    EXPECT_EQ(s.List1->count(), 0);
    // Enter is OK: the default task, once, now, on the date box's day.
    test::WhenUp<SetTask>([](SetTask* t) { QTest::keyClick(t->Text1, Qt::Key_Return); });
    s.Command3->click();
    EXPECT_EQ(s.List2(), QStringList{"D A 09:00:00 2026-12-2"});
    // A time typed key by key is the time stored.
    test::WhenUp<SetTask>([](SetTask* t) {
        typeTime(t->Text1, "2330");
        QTest::keyClick(t->Text1, Qt::Key_Return);
    });
    s.Command3->click();
    EXPECT_EQ(s.List2().value(0), "D A 23:30:00 2026-12-2");
    // The minutes cleared key by key and typed anew: the box holds each step.
    test::WhenUp<SetTask>([](SetTask* t) {
        t->Option5->setChecked(true);
        test::ClearKeyByKey(t->Text2, [t](const QString& now) { EXPECT_EQ(t->Text2->text(), now); });
        QTest::keyClicks(t->Text2, "7");
        EXPECT_EQ(t->Text2->text(), "7");
        t->Command5->click();
    });
    s.Command3->click();
    EXPECT_EQ(s.List2().value(0), "E7A 09:00:00 2026-12-2");
}

TEST_F(ScheduleEditor, CalendarPicksTheDateBoxDay)
{
    SetShedule s;
    s.Command6->click();
    EXPECT_EQ(s.Text1->text(), "2026-12-1");
    test::WhenUp<ViewDate>([](ViewDate* v) {
        EXPECT_EQ(v->Calendar1->selectedDate(), QDate(2026, 12, 2));
        v->Calendar1->setSelectedDate(QDate(2027, 1, 5));
        v->Command1->click();
    });
    s.Command2->click();
    EXPECT_EQ(s.Text1->text(), "2027-1-5");
    test::WhenUp<ViewDate>([](ViewDate* v) {
        v->Calendar1->setSelectedDate(QDate(2027, 3, 1));
        v->Command2->click();
    });
    s.Command2->click();
    EXPECT_EQ(s.Text1->text(), "2027-1-5");
    // Typed text that is not a date in the one form is today, once the box
    // is left; a date typed key by key is taken as typed.
    s.show();
    retype(s.Text1, "5/1/2027");
    EXPECT_EQ(s.Text1->text(), "5/1/2027");
    test::Leave(s.Text1);
    EXPECT_EQ(s.Text1->text(), "2026-12-2");
    test::ClearKeyByKey(s.Text1, [&](const QString& now) { EXPECT_EQ(s.Text1->text(), now); });
    QTest::keyClicks(s.Text1, "2027-2-3");
    test::Leave(s.Text1);
    EXPECT_EQ(s.Text1->text(), "2027-2-3");
}

TEST_F(ScheduleEditor, DelAllLeavesNoTaskAndAnIdleEngine)
{
    pf.writeFile("Power.INI", "[Schedule]\nTask0=D A 10:00:00 2026-12-2\nTask1=D B 11:00:00 2026-12-1\n");
    LoadSchedule();
    ASSERT_TRUE(TaskDue());
    SetShedule s;
    s.Command8->click();
    s.Command5->click();
    EXPECT_EQ(slurp(ini()), "[Schedule]\n");
    EXPECT_FALSE(TaskDue());
    EXPECT_EQ(NextTaskTime(), "23:59:59 ");
}

TEST_F(ScheduleEditor, TheEngineFollowsTheNewListAtOnce)
{
    pf.writeFile("Power.INI", "[Schedule]\nTask0=D B 15:00:00 2026-12-1\n");
    LoadSchedule();
    ASSERT_EQ(NextTask(), "D B 15:00:00 2026-12-1");
    SetShedule s;
    test::WhenUp<SetTask>([](SetTask* t) {
        typeTime(t->Text1, "0902");
        t->Option2->setChecked(true);
        t->Command5->click();
    });
    s.Command3->click();
    s.Command5->click();
    EXPECT_EQ(NextTask(), "B A 09:02:00 2026-12-2");
    // And it runs when its time has passed.
    clock::setFixed(QDateTime(QDate(2026, 12, 2), QTime(9, 2, 1)));
    EXPECT_TRUE(RunDueTask(PublishedUps()));
}

TEST_F(ScheduleEditor, ClosingEveryWindowEndsTheEditorAsCancel)
{
    pf.writeFile("Power.INI", "[Schedule]\nTask0=D A 10:00:00 2026-12-2\n");
    const QByteArray before = slurp(ini());
    test::WhenUp<SetTask>([](SetTask*) { CloseDialogs(); });
    test::WhenUp<SetShedule>([](SetShedule* s) {
        s->Command8->click();
        s->Command3->click();  // the task window, open when every window closes
    });
    ShowSchedule(nullptr);
    EXPECT_EQ(slurp(ini()), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// With the UPS on the network only the computer's shutdown can be
// scheduled: the UPS's own tasks are greyed with the reason.
TEST(SetTaskNetwork, UpsTasksAreGreyedWhileTheUpsIsOnTheNetwork)
{
    test::TempProgramFolder pf;
    test::UseLanguage("E");
    ups::test::SetPort(Port::Network());
    {
        SetTask t(nullptr, "2026-12-13");
        for (QRadioButton* o : {t.Option1, t.Option3, t.Option4, t.Option5}) {
            EXPECT_FALSE(o->isEnabled());
            EXPECT_TRUE(o->toolTip().contains("network UPS server"));
        }
        EXPECT_TRUE(t.Option2->isEnabled());
        EXPECT_TRUE(t.Option2->isChecked());
    }
    ups::test::SetPort(Port::Usb());
    SetTask t(nullptr, "2026-12-13");
    EXPECT_TRUE(t.Option4->isEnabled());
    EXPECT_TRUE(t.Option4->isChecked());
}
