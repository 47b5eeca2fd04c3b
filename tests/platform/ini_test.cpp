/*
 * Checks the settings-file layer against files written in a temporary program folder. It covers
 * lookups without regard to case, the 99-character cut of Read against the longer limit of
 * ReadWhole, and refusal of anything that is not a small regular file. Writes are compared byte
 * for byte through slurp: untouched lines keep their spelling and encoding, and a value, key or
 * section that could add a line or a key is refused with nothing written. Said collects the
 * layer's trouble messages so tests can count them. The last tests resolve program-folder names
 * without regard to case, and through a folder name that is not UTF-8.
 */
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ups;

namespace {
// Returns the raw bytes, so comparisons see the exact encoding, line ends and spacing.
QByteArray slurp(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Captures what the INI layer says on standard error.
struct Said {
    trouble::Troubles troubles;  // nothing raised before, nothing left after
    QStringList lines;
    // Capture starts in the constructor and stops in the destructor, so only messages raised while
    // a Said lives are counted.
    Said() { trouble::CaptureTo(&lines); }
    ~Said() { trouble::CaptureTo(nullptr); }
};
}  // namespace

TEST(Ini, SectionsAndKeysMatchWithoutCaseAndDefaultsApply)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "[config]\nUPS model = BACKUP \n[Other]\nk=v\n");
    const QString p = pf.file("Power.INI");
    // The trailing space after BACKUP is dropped, and the key with an inner space matches in any
    // case.
    EXPECT_EQ(ini::Read(p, "CONFIG", "ups MODEL", "0"), "BACKUP");
    EXPECT_EQ(ini::Read(p, "Config", "Missing", "0"), "0");
    EXPECT_EQ(ini::Read(p, "Nope", "k", "dflt"), "dflt");
    // An absent file reads like an absent key: the default comes back.
    EXPECT_EQ(ini::Read(pf.file("absent.ini"), "Config", "k", ""), "");
}

TEST(Ini, ValueIsCutToNinetyNineCharacters)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    const QString longValue(150, QLatin1Char('x'));
    ASSERT_TRUE(ini::Write(p, "Config", "File Path", longValue));
    EXPECT_EQ(ini::Read(p, "Config", "File Path", "").size(), 99);
    // The default is cut to 99 as well, so 120 characters give 99.
    EXPECT_EQ(ini::Read(p, "Config", "Absent", QString(120, 'd')).size(), 99);
}

TEST(Ini, PathsAndCommandLinesAreReadWholeOrRefused)
{
    test::TempProgramFolder pf;
    Said said;
    const QString p = pf.file("Power.INI");
    const QString byId = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0" +
                         QString(60, QLatin1Char('x'));
    ASSERT_TRUE(ini::Write(p, "Ports", "COM1", byId));
    ASSERT_TRUE(ini::Write(p, "Config", "File Path", QString(ini::kLongValue + 1, QLatin1Char('y'))));
    // ReadWhole returns the whole by-id path, far past 99 characters, and an absent key gives its
    // default without a message.
    EXPECT_EQ(ini::ReadWhole(p, "Ports", "COM1", ""), byId);
    EXPECT_EQ(ini::ReadWhole(p, "Ports", "COM2", "dflt"), "dflt");
    EXPECT_TRUE(said.lines.isEmpty());
    // A value one character over kLongValue gives no value at all, and one message names the key
    // and the 4096 limit.
    EXPECT_FALSE(ini::ReadWhole(p, "Config", "File Path", "").has_value());
    ASSERT_EQ(said.lines.size(), 1);
    EXPECT_TRUE(said.lines[0].contains("File Path is longer than 4096")) << said.lines[0].toStdString();
}

TEST(Ini, SectionReadOnceAnswersAsReadDoes)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "[Schedule]\nTask0=a\ntask0=second\nTask1=" + QByteArray(150, 'z') +
                                  "\n[Other]\nTask2=x\n[schedule]\nTask3=late\n");
    const QString p = pf.file("Power.INI");
    const ini::Section s = ini::ReadSection(p, "SCHEDULE");
    for (const char* key : {"Task0", "TASK1", "Task2", "Task3"})
        EXPECT_EQ(s.value(key, "NULL"), ini::Read(p, "Schedule", key, "NULL")) << key;
    // Of the two Task0 spellings, the first one, a, wins.
    EXPECT_EQ(s.value("Task0", "NULL"), "a");
    // Task2 belongs to [Other], so this section does not see it.
    EXPECT_EQ(s.value("Task2", "NULL"), "NULL");
    EXPECT_EQ(ini::ReadSection(pf.file("absent.ini"), "Schedule").value("Task0", "NULL"), "NULL");
}

TEST(Ini, FilesThatAreNotSettingsAreRefusedSaidOnceAndNeverReplaced)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, "not a regular file"},
        {"endless device", [&] { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, "not a regular file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(p)); }, "not a regular file"},
        {"too large",
         [&] { pf.writeFile("Power.INI", "[Config]\nLanguage=English\n" + QByteArray(ini::kMaxFileBytes, ';')); },
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        Said said;
        // Each case turns Power.INI into something else before any read, write or delete is tried.
        c.make();
        const QFileInfo before(p);
        EXPECT_EQ(ini::Read(p, "Config", "Language", "0"), "0") << c.name;
        EXPECT_EQ(ini::ReadSection(p, "Config").value("Language", "0"), "0") << c.name;
        // Write and DeleteKey fail, and the file-info checks below show the path is left as it
        // was: a fifo, device link or folder is not replaced by a regular file.
        EXPECT_FALSE(ini::Write(p, "Config", "Language", "Chinese")) << c.name;
        EXPECT_FALSE(ini::DeleteKey(p, "Config", "Language")) << c.name;
        const QFileInfo after(p);
        EXPECT_EQ(after.isFile(), before.isFile()) << c.name;
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(after.size(), before.size()) << c.name;
        ASSERT_EQ(said.lines.size(), 1) << c.name;  // said once, however often it is read
        EXPECT_TRUE(said.lines[0].contains(c.why)) << said.lines[0].toStdString();

        // A good file in its place ends the fault, and says so.
        if (QFileInfo(p).isDir())
            QDir().rmdir(p);
        else
            QFile::remove(p);
        // Writing a regular file in its place lets the next read succeed, and a second message
        // says the refusal is over.
        pf.writeFile("Power.INI", "[Config]\nLanguage=English\n");
        EXPECT_EQ(ini::Read(p, "Config", "Language", "0"), "English") << c.name;
        ASSERT_EQ(said.lines.size(), 2) << c.name;
        EXPECT_TRUE(said.lines[1].contains("no longer refused")) << c.name;
        // Removed so the next case can create its own kind of path.
        QFile::remove(p);
    }
}

TEST(Ini, Utf16FilesAreReadAndKeepTheirEncoding)
{
    test::TempProgramFolder pf;
    Said said;
    const QString p = pf.file("Power.INI");
    for (const auto enc : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        QStringEncoder encode(enc, QStringConverter::Flag::WriteBom);
        // Each encoding is written with its byte order mark and CRLF line ends, around a path that
        // is not ASCII.
        const QByteArray original =
            encode(QStringLiteral("[Config]\r\nLanguage=English\r\nFile Path=/opt/备份.sh\r\n"));
        pf.writeFile("Power.INI", original);
        EXPECT_EQ(ini::Read(p, "Config", "Language", "0"), "English");
        EXPECT_EQ(ini::Read(p, "Config", "File Path", ""), QString::fromUtf8("/opt/备份.sh"));
        ASSERT_TRUE(ini::Write(p, "Config", "Language", "Chinese"));
        QStringEncoder again(enc, QStringConverter::Flag::WriteBom);
        // The rewritten file keeps the encoding, byte order mark, CRLF and untouched lines, and
        // only the Language value changes.
        EXPECT_EQ(slurp(p), again(QStringLiteral("[Config]\r\nLanguage=Chinese\r\nFile Path=/opt/备份.sh\r\n")));
    }
    // Neither encoding is reported as a fault.
    EXPECT_TRUE(said.lines.isEmpty());
}

TEST(Ini, TextThatIsNotUtf8IsReadAsFarAsItGoesSaidAndNotRewritten)
{
    test::TempProgramFolder pf;
    Said said;
    const QString p = pf.file("Power.INI");
    // The path holds bytes that are not valid UTF-8, after ASCII lines that still read.
    const QByteArray gbk = "[Config]\nLanguage=English\nFile Path=/opt/\xb1\xb8\xb7\xdd.sh\n";
    pf.writeFile("Power.INI", gbk);
    EXPECT_EQ(ini::Read(p, "Config", "Language", "0"), "English");
    // Write is refused and the bytes stay as they were, and the single message names the invalid
    // UTF-8.
    EXPECT_FALSE(ini::Write(p, "Config", "Language", "Chinese"));
    EXPECT_EQ(slurp(p), gbk);
    ASSERT_EQ(said.lines.size(), 1);
    EXPECT_TRUE(said.lines[0].contains("not valid UTF-8")) << said.lines[0].toStdString();
}

TEST(Ini, WriteUpdatesInPlaceAddsAndDeletes)
{
    test::TempProgramFolder pf;
    pf.writeFile("Power.INI", "; settings\n[Config]\nA=1\nB=2\n\n[Schedule]\nTask0=x\n");
    const QString p = pf.file("Power.INI");
    // Updating B under another spelling rewrites that line in place with the spelling passed, b=3.
    ASSERT_TRUE(ini::Write(p, "CONFIG", "b", "3"));
    ASSERT_TRUE(ini::Write(p, "Config", "C", "语言"));
    ASSERT_TRUE(ini::Write(p, "Message", "Set0", "m"));
    // The new key C follows the section's last key, before the blank line, and is stored as UTF-8.
    // The new [Message] section is appended at the end.
    EXPECT_EQ(slurp(p), QByteArray("; settings\n[Config]\nA=1\nb=3\nC=\xe8\xaf\xad\xe8\xa8\x80\n\n[Schedule]\nTask0=x\n"
                                   "[Message]\nSet0=m\n"));
    // DeleteKey matches both section and key without regard to case.
    ASSERT_TRUE(ini::DeleteKey(p, "schedule", "TASK0"));
    EXPECT_EQ(ini::Read(p, "Schedule", "Task0", "gone"), "gone");
    EXPECT_EQ(ini::Read(p, "Config", "C", ""), QString::fromUtf8("语言"));
}

TEST(Ini, UpdateSetsAndRemovesManyKeysInOneReplacement)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    const QByteArray start = "[Config]\nA = 1\n; note\nB=2\n[Schedule]\nTask0 = x\nTask1=y\nTask2=z\n";
    pf.writeFile("Power.INI", start);
    // Values that stay keep their lines byte for byte: nothing is rewritten.
    ASSERT_TRUE(ini::Update(p, "Config", {{"a", "1"}, {"B", "2"}}));
    // Removing the absent key Task3 changes nothing.
    ASSERT_TRUE(ini::Update(p, "Schedule", {{"Task0", "x"}, {"Task3", std::nullopt}}));
    EXPECT_EQ(slurp(p), start);
    // New keys follow the section's last key, in the order given.
    ASSERT_TRUE(ini::Update(p, "Schedule", {{"Task0", "y"}, {"Task1", "x"}, {"Task2", std::nullopt}, {"Z", "1"}}));
    ASSERT_TRUE(ini::Update(p, "Config", {{"D", "4"}, {"C", "3"}}));
    ASSERT_TRUE(ini::Update(p, "Message", {{"Set0", "m"}}));
    // A changed value loses the spaces around '=' (Task0 = x becomes Task0=y), while kept lines
    // are unchanged. Task2 is removed, and D then C follow B in the order given.
    EXPECT_EQ(slurp(p), QByteArray("[Config]\nA = 1\n; note\nB=2\nD=4\nC=3\n[Schedule]\nTask0=y\nTask1=x\nZ=1\n"
                                   "[Message]\nSet0=m\n"));
    // One refused change writes none of them.
    const QByteArray before = slurp(p);
    // A line break in one value, or an '=' in one key, makes the whole call fail, so A stays 1.
    EXPECT_FALSE(ini::Update(p, "Config", {{"A", "9"}, {"B", "x\nShutdown System=1"}}));
    EXPECT_FALSE(ini::Update(p, "Config", {{"A", "9"}, {"a=b", "1"}}));
    EXPECT_EQ(slurp(p), before);
}

TEST(Ini, LineBreaksNeverAddLinesOrKeys)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    ASSERT_TRUE(ini::Write(p, "Config", "File Path", "/bin/true"));
    const QByteArray before = slurp(p);
    // Each attempt could add a line, a section or a key: a newline or carriage return in a value
    // or key, ']' in a section name, or '=' in a key.
    EXPECT_FALSE(ini::Write(p, "Config", "File Path", "x\nShutdown System=1"));
    EXPECT_FALSE(ini::Write(p, "Config", "File Path", "x\r[Evil]"));
    EXPECT_FALSE(ini::Write(p, "Config", "Key\nOther", "1"));
    EXPECT_FALSE(ini::Write(p, "Con]fig", "k", "1"));
    EXPECT_FALSE(ini::Write(p, "Config", "a=b", "1"));
    EXPECT_EQ(slurp(p), before);
    // Shutdown System never became a key.
    EXPECT_EQ(ini::Read(p, "Config", "Shutdown System", "0"), "0");
}

TEST(Ini, WriteIsAtomicAndLeavesNoTemporaryFiles)
{
    test::TempProgramFolder pf;
    const QString p = pf.file("Power.INI");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ini::Write(p, "Config", QStringLiteral("K%1").arg(i), QString::number(i)));
    // Twenty writes leave only Power.INI in the folder, so no temporary file remains.
    EXPECT_EQ(QDir(pf.path()).entryList(QDir::Files), QStringList{"Power.INI"});
    // A folder that cannot be written keeps the old file whole.
    QFile::setPermissions(pf.path(), QFile::ReadOwner | QFile::ExeOwner);
    // A user who can still write the read-only folder, such as root, cannot make the write fail,
    // so the checks are skipped in that case.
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
    // AppPath takes backslash-separated names and returns the existing file, whatever the case of
    // each part.
    EXPECT_EQ(AppPath("\\POWER.INI"), pf.file("Power.INI"));
    EXPECT_EQ(AppPath("\\power.ini"), pf.file("Power.INI"));
    EXPECT_EQ(AppPath("\\DATA\\ups.mdb"), pf.file("data/UPS.mdb"));
    EXPECT_EQ(AppPath("\\data\\ups20075.mdb"), pf.file("data/ups20075.mdb"));  // new files keep their spelling
}

TEST(ProgramFolder, AFolderWhoseNameIsNotUtf8IsStillFound)
{
    test::TempProgramFolder pf;
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this folder name cannot be converted
    // as it stands.
    const QByteArray native = QFile::encodeName(pf.path()) + "/ups\xff\xfe";
    ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
    {
        const QByteArray ini = native + "/Power.INI";
        FILE* fp = ::fopen(ini.constData(), "w");
        ASSERT_NE(fp, nullptr);
        std::fputs("[Config]\nLanguage=English\n", fp);
        std::fclose(fp);
    }
    Said said;
    // ReachableFolder gives a path through which the folder with the non-UTF-8 name can be read
    // and written.
    const QString folder = ReachableFolder(native);
    EXPECT_EQ(ReachableFolder(native), folder);  // one descriptor per folder
    SetProgramFolder(folder);
    EXPECT_EQ(ini::Read(AppPath("\\POWER.INI"), "Config", "Language", "0"), "English");
    ASSERT_TRUE(ini::Write(AppPath("\\Power.INI"), "Config", "Language", "Chinese"));
    EXPECT_EQ(ini::Read(AppPath("\\Power.INI"), "Config", "Language", "0"), "Chinese");
    // The only message is the one saying the name is not valid UTF-8.
    ASSERT_EQ(said.lines.size(), 1);
    EXPECT_TRUE(said.lines[0].contains("not valid UTF-8")) << said.lines[0].toStdString();
    // A name that is valid UTF-8 stays as it is.
    EXPECT_EQ(ReachableFolder(QFile::encodeName(pf.path())), pf.path());
    // The program folder is set back before the raw folder is removed by its native bytes.
    SetProgramFolder(pf.path());
    ::unlink((native + "/Power.INI").constData());
    ::rmdir(native.constData());
}
