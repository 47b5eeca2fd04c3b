// The closed-files record: CLOSEAPP.INI read into two aligned lists, the
// start-up rule, and Clear.
#include "protect/closedfiles.h"
#include "protect/events.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// Builds a [Main] list App0..App(n-1) naming sections S0.., each section with Title=T<i> and
// File0=F<i>.
QByteArray ManyApps(int n)
{
    QByteArray ini = "[Main]\n";
    for (int i = 0; i < n; ++i)
        ini += "App" + QByteArray::number(i) + "=S" + QByteArray::number(i) + "\n";
    for (int i = 0; i < n; ++i)
        ini += "[S" + QByteArray::number(i) + "]\nTitle=T" + QByteArray::number(i) + "\nFile0=F" +
               QByteArray::number(i) + "\n";
    return ini;
}

}  // namespace

// Each record entry is a title and a file. A missing key gives an empty string instead of dropping
// the row, so the two lists stay aligned.
TEST(ClosedFiles, RecordReadsAsTwoAlignedLists)
{
    struct Case {
        const char* name;
        QByteArray ini;  // empty: no file
        std::vector<ClosedApp> apps;
    } cases[] = {
        {"no file", {}, {}},
        {"three apps",
         "[Main]\nApp0=Word\nApp1=Excel\nApp2=Notes\n[Word]\nTitle=Report\nFile0=C:\\r.doc\n"
         "[Excel]\nTitle=Budget\nFile0=C:\\b.xls\n[Notes]\nTitle=Todo\nFile0=/home/a/todo.txt\n",
         {{"Report", "C:\\r.doc"}, {"Budget", "C:\\b.xls"}, {"Todo", "/home/a/todo.txt"}}},
        {"missing File0 keeps the rows aligned",
         "[Main]\nApp0=A\nApp1=B\nApp2=C\n[A]\nTitle=a\nFile0=fa\n[B]\nTitle=b\n[C]\nFile0=fc\n",
         {{"a", "fa"}, {"b", ""}, {"", "fc"}}},
        {"NULL... ends the list", "[Main]\nApp0=A\nApp1=NULLx\nApp2=B\n[A]\nTitle=a\n[B]\nTitle=b\n", {{"a", ""}}},
        {"a gap in the keys ends the list", "[Main]\nApp0=A\nApp2=B\n[A]\nTitle=a\n[B]\nTitle=b\n", {{"a", ""}}},
        {"App0 NULL: nothing", "[Main]\nApp0=NULL\n[NULL]\nTitle=x\n", {}},
        {"Chinese titles",
         "[Main]\nApp0=文档\n[文档]\nTitle=报告 - 编辑器\nFile0=/home/王/报告.txt\n",
         {{"报告 - 编辑器", "/home/王/报告.txt"}}},
        {"long values are cut to the buffer",
         "[Main]\nApp0=A\n[A]\nTitle=" + QByteArray(150, 't') + "\nFile0=f\n",
         {{QString(99, QLatin1Char('t')), "f"}}},
    };
    // Each case gets a fresh folder; an empty ini means no file is written at all.
    for (const Case& c : cases) {
        test::TempProgramFolder pf;
        if (!c.ini.isEmpty())
            pf.writeFile("CLOSEAPP.INI", c.ini);
        // In these cases the list stops at a value starting with NULL or at the first missing
        // AppN, and a 150-character title is cut to 99.
        const auto apps = ReadClosedFiles();
        ASSERT_EQ(apps.size(), c.apps.size()) << c.name;
        for (size_t i = 0; i < apps.size(); ++i) {
            EXPECT_EQ(apps[i].title, c.apps[i].title) << c.name << " row " << i;
            EXPECT_EQ(apps[i].file, c.apps[i].file) << c.name << " row " << i;
        }
    }
}

// With 520 entries only indexes 0 to 500 are read, which is 501 rows, and the last row is still
// complete.
TEST(ClosedFiles, AtMost501ApplicationsAreRead)
{
    test::TempProgramFolder pf;
    pf.writeFile("CLOSEAPP.INI", ManyApps(520));
    const auto apps = ReadClosedFiles();
    ASSERT_EQ(apps.size(), 501u);
    EXPECT_EQ(apps.front().title, "T0");
    EXPECT_EQ(apps.back().title, "T500");
    EXPECT_EQ(apps.back().file, "F500");
}

// The start-up rule needs both a record and the setting. Clear removes the lower-case file and
// succeeds again when nothing is left to remove.
TEST(ClosedFiles, ShownAtStartOnlyWhenAskedAndGoneAfterClear)
{
    test::TempProgramFolder pf;
    EXPECT_FALSE(ShowClosedFilesAtStart());                          // no record
    pf.writeFile("closeapp.ini", "[Main]\nApp0=A\n[A]\nTitle=a\n");  // found whatever its case
    EXPECT_FALSE(ShowClosedFilesAtStart());                          // not asked
    pf.setConfig("Display Closed Files", "1");
    test::ReloadSettings();
    EXPECT_TRUE(ShowClosedFilesAtStart());
    EXPECT_EQ(ReadClosedFiles().size(), 1u);

    EXPECT_TRUE(DeleteClosedFiles());
    EXPECT_FALSE(QFileInfo::exists(pf.file("closeapp.ini")));
    EXPECT_FALSE(ShowClosedFilesAtStart());
    EXPECT_TRUE(DeleteClosedFiles());  // already gone: nothing to do
}

// The same text checks hold for the English and Chinese event texts. Monitor exit counts as an
// outage end, and the withheld power-off text is classified after its reason is filled in.
TEST(ClosedFiles, FailuresInEitherLanguageAreMarked)
{
    for (bool chinese : {false, true}) {
        EXPECT_EQ(ClassifyOutageEvent(EventTextIn(event::UtilityFailure, chinese)), OutageMark::Start);
        EXPECT_EQ(ClassifyOutageEvent(EventTextIn(event::UtilityNormal, chinese)), OutageMark::End);
        EXPECT_EQ(ClassifyOutageEvent(EventTextIn(event::MonitorExit, chinese)), OutageMark::End);
        EXPECT_EQ(ClassifyOutageEvent(EventTextIn(event::LowBattery, chinese)), OutageMark::None);
        // A failed power-off, as logged with its reason.
        EXPECT_EQ(ClassifyOutageHistoryEvent(NoticeTextIn(Notice::MonitoringResumed, chinese)),
                  OutageEvent::MonitorResumed);
        EXPECT_EQ(ClassifyOutageHistoryEvent(NoticeTextIn(Notice::TurnOffWithheld, chinese).arg("no bus")),
                  OutageEvent::PowerOffFailed);
    }
    // An empty text marks nothing.
    EXPECT_EQ(ClassifyOutageEvent(QString()), OutageMark::None);
}
