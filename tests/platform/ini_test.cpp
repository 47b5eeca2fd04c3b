#include "platform/ini.h"
#include "platform/progdir.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ups;

namespace {
QByteArray slurp(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

TEST(Ini, SectionsAndKeysMatchWithoutCaseAndDefaultsApply)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "[config]\nUPS model = BACKUP \n[Other]\nk=v\n");
    const QString p = pf.file("Power.INI");
    EXPECT_EQ(ini::Read(p, "CONFIG", "ups MODEL", "0"), "BACKUP");
    EXPECT_EQ(ini::Read(p, "Config", "Missing", "0"), "0");
    EXPECT_EQ(ini::Read(p, "Nope", "k", "dflt"), "dflt");
    EXPECT_EQ(ini::Read(pf.file("absent.ini"), "Config", "k", ""), "");
}

TEST(Ini, ValueIsCutToNinetyNineCharacters)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    const QString longValue(150, QLatin1Char('x'));
    ASSERT_TRUE(ini::Write(p, "Config", "File Path", longValue));
    EXPECT_EQ(ini::Read(p, "Config", "File Path", "").size(), 99);
    EXPECT_EQ(ini::Read(p, "Config", "Absent", QString(120, 'd')).size(), 99);
}

TEST(Ini, WriteUpdatesInPlaceAddsAndDeletes)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "; settings\n[Config]\nA=1\nB=2\n\n[Schedule]\nTask0=x\n");
    const QString p = pf.file("Power.INI");
    ASSERT_TRUE(ini::Write(p, "CONFIG", "b", "3"));
    ASSERT_TRUE(ini::Write(p, "Config", "C", "语言"));
    ASSERT_TRUE(ini::Write(p, "Message", "Set0", "m"));
    EXPECT_EQ(slurp(p), QByteArray("; settings\n[Config]\nA=1\nb=3\nC=\xe8\xaf\xad\xe8\xa8\x80\n\n[Schedule]\nTask0=x\n"
                                   "[Message]\nSet0=m\n"));
    ASSERT_TRUE(ini::DeleteKey(p, "schedule", "TASK0"));
    EXPECT_EQ(ini::Read(p, "Schedule", "Task0", "gone"), "gone");
    EXPECT_EQ(ini::Read(p, "Config", "C", ""), QString::fromUtf8("语言"));
}

TEST(Ini, LineBreaksNeverAddLinesOrKeys)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    ASSERT_TRUE(ini::Write(p, "Config", "File Path", "/bin/true"));
    const QByteArray before = slurp(p);
    EXPECT_FALSE(ini::Write(p, "Config", "File Path", "x\nShutdown System=1"));
    EXPECT_FALSE(ini::Write(p, "Config", "File Path", "x\r[Evil]"));
    EXPECT_FALSE(ini::Write(p, "Config", "Key\nOther", "1"));
    EXPECT_FALSE(ini::Write(p, "Con]fig", "k", "1"));
    EXPECT_FALSE(ini::Write(p, "Config", "a=b", "1"));
    EXPECT_EQ(slurp(p), before);
    EXPECT_EQ(ini::Read(p, "Config", "Shutdown System", "0"), "0");
}

TEST(Ini, WriteIsAtomicAndLeavesNoTemporaryFiles)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ini::Write(p, "Config", QStringLiteral("K%1").arg(i), QString::number(i)));
    EXPECT_EQ(QDir(pf.path()).entryList(QDir::Files), QStringList{"Power.INI"});
    // A folder that cannot be written keeps the old file whole.
    QFile::setPermissions(pf.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool rootCanWrite = QFileInfo(pf.path()).isWritable();
    const QByteArray before = slurp(p);
    if (!rootCanWrite) {
        EXPECT_FALSE(ini::Write(p, "Config", "K1", "changed"));
    }
    QFile::setPermissions(pf.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!rootCanWrite) {
        EXPECT_EQ(slurp(p), before);
    }
}

TEST(ProgramFolder, FileNamesResolveWithoutRegardToCase)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "[Config]\nLanguage=English\n");
    pf.writeFile("data/UPS.mdb", "x");
    EXPECT_EQ(AppPath("\\POWER.INI"), pf.file("Power.INI"));
    EXPECT_EQ(AppPath("\\power.ini"), pf.file("Power.INI"));
    EXPECT_EQ(AppPath("\\DATA\\ups.mdb"), pf.file("data/UPS.mdb"));
    EXPECT_EQ(AppPath("\\data\\ups20075.mdb"), pf.file("data/ups20075.mdb"));  // new files keep their spelling
}
