/*
 * Checks that each caption procedure writes its window's caption rows only in the languages it
 * serves, that no window lists a control twice, that certain texts come out exactly, and that day
 * names and reason texts translate. kProcedures pairs each of the fourteen procedures with its
 * window and table, so the table-driven tests walk every window the same way. The tests that
 * switch language leave it at "C" when they end, so later tests start in Chinese.
 */
#include "lang/strings.h"
#include "support/configaid.h"
#include "config/loadconfig.h"
#include "link/status.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

// bilingual marks the three procedures that also write captions when the language is English.
struct Procedure {
    const char* name;
    Captions (*fn)();
    CaptionWindow window;
    bool bilingual;
};

const Procedure kProcedures[] = {
    {"panel", SetPanelCaptions, CaptionWindow::Panel, true},
    {"confirm", SetConfirmCaptions, CaptionWindow::Confirm, true},
    {"about", SetAboutCaptions, CaptionWindow::About, true},
    {"general", SetGeneralCaptions, CaptionWindow::General, false},
    {"shutpara", SetShutParaCaptions, CaptionWindow::ShutPara, false},
    {"shutseq", SetShutSeqCaptions, CaptionWindow::ShutSeq, false},
    {"broadcast", SetBroadcastCaptions, CaptionWindow::Broadcast, false},
    {"closed", SetClosedFilesCaptions, CaptionWindow::ClosedFiles, false},
    {"schedule", SetScheduleCaptions, CaptionWindow::Schedule, false},
    {"task", SetTaskCaptions, CaptionWindow::Task, false},
    {"calendar", SetCalendarCaptions, CaptionWindow::Calendar, false},
    {"datarec", SetDataRecordCaptions, CaptionWindow::DataRecord, false},
    {"eventrec", SetEventRecordCaptions, CaptionWindow::EventRecord, false},
    {"help", SetHelpCaptions, CaptionWindow::Help, false},
};

// Returns the text of the first caption for the control; "<missing>" equals no expected text, so a
// lost row fails the comparison instead of matching an empty string.
QString find(const Captions& c, const QString& control)
{
    for (const Caption& x : c)
        if (x.control == control)
            return x.text;
    return QStringLiteral("<missing>");
}

}  // namespace

TEST(Captions, ProceduresWriteTheirLanguagesOnly)
{
    for (const Procedure& p : kProcedures) {
        // The caption table sets the expectations: in Chinese the procedure writes one caption per
        // table row, and its first caption is the first row's Chinese text.
        const auto table = CaptionTable(p.window);
        ASSERT_FALSE(table.empty()) << p.name;
        test::UseLanguage("C");
        const Captions zh = p.fn();
        ASSERT_EQ(zh.size(), static_cast<qsizetype>(table.size())) << p.name;
        EXPECT_EQ(zh.front().text, QString::fromUtf8(table.front().chinese)) << p.name;

        // In English only the three bilingual windows write anything; the
        // others keep their English design captions.
        test::UseLanguage("E");
        const Captions en = p.fn();
        // An English call to a window that is not bilingual must return no captions at all, not
        // English copies of the rows.
        EXPECT_EQ(en.size(), p.bilingual ? zh.size() : 0) << p.name;
        if (p.bilingual) {
            EXPECT_EQ(en.front().text, QString::fromUtf8(table.front().english)) << p.name;
        }

        // "X" is no language any procedure knows, so each must return an empty list.
        test::UseLanguage("X");
        EXPECT_TRUE(p.fn().isEmpty()) << p.name;
    }
    // Back to Chinese so the tests that follow are not run in "X".
    test::UseLanguage("C");
}

// Two rows for one control: the window shows whichever comes last, so one
// of the two captions lands on the wrong control.
TEST(Captions, EachControlHasOneRowPerWindow)
{
    for (const Procedure& p : kProcedures) {
        QStringList seen;
        // Control names are compared as written, so "DataLb(1)" and "DataLb(2)" count as different
        // controls; a repeat is reported with the window name and the control.
        for (const CaptionRow& row : CaptionTable(p.window)) {
            const QString control = QString::fromLatin1(row.control);
            EXPECT_FALSE(seen.contains(control)) << p.name << ": " << row.control;
            seen << control;
        }
    }
}

TEST(Captions, ExactTextsThatUsersAndOtherWindowsRelyOn)
{
    // Each case carries its own language because the same control can be checked in both, as
    // Label1 is.
    struct Case {
        const char* lang;
        Captions (*fn)();
        const char* control;
        const char* text;
    } cases[] = {
        {"E", SetPanelCaptions, "Label1", "UPS State："},  // full-width colon
        {"C", SetPanelCaptions, "Label1", "UPS状态："},
        {"E", SetPanelCaptions, "mnuSelftest", "Initiate UPS Self Test "},
        {"E", SetPanelCaptions, "mnuRecData", "UPS Date"},
        {"E", SetPanelCaptions, "DataLb(1)", "Min："},
        {"C", SetPanelCaptions, "PicName(3)", "电池 [%]"},
        {"E", SetConfirmCaptions, "Label1", "Do you want to shutdown the computer?"},
        {"E", SetConfirmCaptions, "OKButton", "YES"},
        {"E", SetConfirmCaptions, "CancelButton", "CANCEL"},
        {"C", SetConfirmCaptions, "OKButton", "确定"},
        {"C", SetConfirmCaptions, "CancelButton", "取消"},
        {"C", SetShutSeqCaptions, "Command3", "取消 "},
        {"C", SetShutParaCaptions, "Label8", "分"},
    };
    for (const Case& c : cases) {
        test::UseLanguage(c.lang);
        EXPECT_EQ(find(c.fn(), c.control), QString::fromUtf8(c.text)) << c.lang << " " << c.control;
    }
    // The Chinese web caption is the address with one blank after it.
    test::UseLanguage("C");
    // The Panel caption is looked up while the language is still "C" from the line above.
    EXPECT_EQ(find(SetPanelCaptions(), "Infors(7)"), QString::fromUtf8(kMakerWeb) + ' ');
    // Titles and the task caption are pinned exactly as they stand, spelling included.
    EXPECT_EQ(WindowTitle(CaptionWindow::Panel), "KORVEN MONITOR");
    EXPECT_EQ(WindowTitle(CaptionWindow::Schedule), "Shedule Setting");
    EXPECT_EQ(CaptionFor(CaptionWindow::Task, "Option3", false), "UPS Self_Test Unit Battery Low");
}

TEST(Captions, DayName)
{
    struct Case {
        const char* lang;
        int day;
        const char* name;
    } cases[] = {
        {"E", 1, "Sunday"}, {"E", 4, "Wednsday"}, {"E", 7, "Saturday"}, {"C", 1, "星期日"}, {"C", 7, "星期六"},
        {"E", 0, "NULL"},   {"C", 8, "NULL"},     {"X", 3, ""},         {"", 9, ""},
    };
    for (const Case& c : cases) {
        test::UseLanguage(c.lang);
        // Days run 1 for Sunday to 7 for Saturday; 0 or 8 give "NULL" in a known language, while
        // "X" or an empty language gives an empty string for any day.
        EXPECT_EQ(DayName(c.day), QString::fromUtf8(c.name)) << c.lang << c.day;
    }
    test::UseLanguage("C");
}

// The reasons the lower layers give in English read in Chinese, nested
// ones too; what no row knows (a system's own words) stays as it came.
TEST(Captions, ReasonsReadInChinese)
{
    struct Case {
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"shut.exe crashed", "shut.exe 崩溃"},
        {"shut.exe ended with code 3", "shut.exe 结束，代码为 3"},
        {"no system bus (not reachable)", "无法连接系统总线（无法连接）"},
        {"logind PowerOff is not allowed (no): allow it with polkit (the example rule "
         "50-upsmonitor-poweroff.rules), or put a shut.exe in /opt/ups",
         "logind PowerOff 不被允许（no）：请用 polkit 允许（示例规则 50-upsmonitor-poweroff.rules），"
         "或在 /opt/ups 中放入 shut.exe"},
        {"logind PowerOff: Access denied (org.freedesktop.DBus.Error.AccessDenied)",
         "logind PowerOff: Access denied (org.freedesktop.DBus.Error.AccessDenied)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // With the flag false the text always comes back unchanged; with it true a known text
        // reads in Chinese, an unknown one (the AccessDenied line) and the empty string stay as
        // given.
        EXPECT_EQ(ReasonText(QString::fromUtf8(c.english), true), QString::fromUtf8(c.chinese)) << c.english;
        EXPECT_EQ(ReasonText(QString::fromUtf8(c.english), false), QString::fromUtf8(c.english)) << c.english;
    }
    // Every row: the English text with its places filled reads as the
    // Chinese one with the same filling.
    for (const CaptionRow& row : CaptionTable(CaptionWindow::Reasons)) {
        QString english = QString::fromUtf8(row.english), chinese = QString::fromUtf8(row.chinese);
        // %1 to %3 become X1 to X3 on both sides, so for example "ended with code %1" becomes
        // "ended with code X1" and must read as the Chinese row with X1 in its place;
        // QStringLiteral("%%1").arg(n) yields "%1" for n = 1.
        for (int n = 1; n <= 3; ++n) {
            english.replace(QStringLiteral("%%1").arg(n), QStringLiteral("X%1").arg(n));
            chinese.replace(QStringLiteral("%%1").arg(n), QStringLiteral("X%1").arg(n));
        }
        EXPECT_EQ(ReasonText(english, true), chinese) << row.control;
    }
}
