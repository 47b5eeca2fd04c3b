// Where the monitor finds its files: portable folder, installed tree with
// and without XDG variables, --folder.
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// A prefix with bin/ and, when asked, share/upsmonitor/ as an install makes it.
struct Tree {
    // Each Tree owns its own temporary prefix, and the prefix is removed when the Tree goes away,
    // so the cases below never share folders.
    QTemporaryDir root;
    QString bin() const { return root.path() + "/bin"; }
    // The share folder comes from InstalledShareFolder applied to bin(), not from a fixed string;
    // LayoutRules pins where that lands before any expected value is built from it.
    QString share() const { return InstalledShareFolder(bin()); }
    // installed makes the share folder, which is what tells DecideLayout it is looking at an
    // installed tree. powerIni leaves an empty lower-case power.ini in bin, which the cases expect
    // to count as Power.INI.
    explicit Tree(bool installed, bool powerIni = false)
    {
        QDir().mkpath(bin());
        if (installed)
            QDir().mkpath(share());
        if (powerIni) {
            QFile f(bin() + "/power.ini");  // found whatever its case
            f.open(QIODevice::WriteOnly);
        }
    }
};

// The parent folders are made first, so nested paths such as help/en/index.html can be written in
// one call. The ASSERT returns only from this helper, not from the calling test.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened reads as an empty array, so a missing copy fails the content
// comparison instead of crashing.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// DecideLayout is checked as a pure function from PathFacts to PathLayout. The fields, in order,
// are the program folder, whether it is writable, the --folder argument, home, and the XDG config
// and data variables; the last two are left empty when unset.
TEST(Paths, LayoutRules)
{
    // build has only bin. installed also has share/upsmonitor. installedWithIni has both and the
    // empty power.ini.
    const Tree installed(true), build(false), installedWithIni(true, true);
    // home is never created; only its text is joined into the expected paths.
    const QString home = "/home/ann";
    // This guard keeps the expected share values below meaningful: if the share location moved,
    // every installed case would shift with it.
    ASSERT_EQ(installed.share(), installed.root.path() + "/share/upsmonitor");
    struct Case {
        const char* what;
        PathFacts facts;
        PathLayout want;
    };
    // Worked values: XDG_DATA_HOME "/dat/" gives "/dat/upsmonitor" with one slash, and "--folder
    // /var/lib/upsmonitor/" loses its trailing slash. A relative "ups" resolves against the
    // working folder. share stays empty only when the program folder itself holds the shipped
    // files and there is no separate share folder.
    const Case cases[] = {
        {"portable build folder",
         {build.bin(), true, {}, home, {}, {}},
         {PathMode::Portable, build.bin(), build.bin(), {}}},
        {"folder holding Power.INI, even unwritable and installed",
         {installedWithIni.bin(), false, {}, home, "/x", "/y"},
         {PathMode::Portable, installedWithIni.bin(), installedWithIni.bin(), {}}},
        {"installed, XDG variables set",
         {installed.bin(), false, {}, home, "/cfg", "/dat/"},
         {PathMode::Installed, "/cfg/upsmonitor", "/dat/upsmonitor", installed.share()}},
        {"installed, no XDG variables",
         {installed.bin(), false, {}, home, {}, {}},
         {PathMode::Installed, home + "/.config/upsmonitor", home + "/.local/share/upsmonitor", installed.share()}},
        {"installed, relative XDG variables are ignored",
         {installed.bin(), false, {}, home, "cfg", "dat"},
         {PathMode::Installed, home + "/.config/upsmonitor", home + "/.local/share/upsmonitor", installed.share()}},
        {"installed tree writable (root, a user's prefix) is still installed",
         {installed.bin(), true, {}, home, {}, {}},
         {PathMode::Installed, home + "/.config/upsmonitor", home + "/.local/share/upsmonitor", installed.share()}},
        {"read-only folder without Power.INI keeps its shipped files",
         {build.bin(), false, {}, home, {}, {}},
         {PathMode::Installed, home + "/.config/upsmonitor", home + "/.local/share/upsmonitor", build.bin()}},
        {"--folder with an installed program",
         {installed.bin(), false, "/var/lib/upsmonitor/", home, "/cfg", "/dat"},
         {PathMode::Folder, "/var/lib/upsmonitor", "/var/lib/upsmonitor", installed.share()}},
        {"--folder with a build folder",
         {build.bin(), true, "/srv/ups", home, {}, {}},
         {PathMode::Folder, "/srv/ups", "/srv/ups", build.bin()}},
        {"--folder naming the build folder itself",
         {build.bin(), true, build.bin(), home, {}, {}},
         {PathMode::Folder, build.bin(), build.bin(), {}}},
        {"--folder relative to the working folder",
         {installed.bin(), false, "ups", home, {}, {}},
         {PathMode::Folder, QDir::currentPath() + "/ups", QDir::currentPath() + "/ups", installed.share()}},
    };
    // Each field is compared on its own and tagged with the case text, so a failure says which
    // case and which folder went wrong.
    for (const Case& c : cases) {
        const PathLayout got = DecideLayout(c.facts);
        EXPECT_EQ(got.mode, c.want.mode) << c.what;
        EXPECT_EQ(got.config, c.want.config) << c.what;
        EXPECT_EQ(got.data, c.want.data) << c.what;
        EXPECT_EQ(got.share, c.want.share) << c.what;
    }
}

// The layout is set by hand instead of through DecideLayout, so this test covers only how names
// map to folders and what PrepareFolders creates and copies.
TEST(Paths, InstalledFilesGoToTheirFolders)
{
    test::TempProgramFolder pf;
    // All three folders sit inside the temporary program folder, so nothing is written under the
    // real home.
    const QString cfg = pf.file("config/upsmonitor"), dat = pf.file("data-home/upsmonitor"), share = pf.file("share");
    write(share + "/data/ups.mdb", "template v1");
    write(share + "/CHIMES.WAV", "shipped");
    write(share + "/start.wav", "shipped");
    write(share + "/help/en/index.html", "<html>");
    // SetLayout sets the state that AppPath, PrepareFolders and ProgramFolder read afterwards.
    SetLayout({PathMode::Installed, cfg, dat, share});

    // Before the first start: read-only files from the shared folder.
    EXPECT_EQ(AppPath("\\data\\ups.mdb"), share + "/data/ups.mdb");
    // The name is looked up without regard to case, and the answer keeps the spelling found on
    // disk (CHIMES.WAV).
    EXPECT_EQ(AppPath("\\chimes.wav"), share + "/CHIMES.WAV");
    EXPECT_EQ(AppPath("\\help\\en\\index.html"), share + "/help/en/index.html");

    // PrepareFolders makes the config and data folders and copies the shipped template into data.
    ASSERT_TRUE(PrepareFolders());
    // Group and other read bits must be cleared on the config folder.
    EXPECT_EQ(QFileInfo(cfg).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);  // secrets live here
    EXPECT_TRUE(QFileInfo(dat + "/data").isDir());
    EXPECT_EQ(slurp(dat + "/data/ups.mdb"), "template v1");

    // Backslash names map onto forward-slash paths. Settings, scripts and secrets go to config,
    // the mdb files to data, and shipped read-only files to share. Both spellings of the ini keep
    // the case they were asked in.
    const struct {
        const char* name;
        QString path;
    } rows[] = {
        {"\\Power.INI", cfg + "/Power.INI"},
        {"\\POWER.INI", cfg + "/POWER.INI"},
        {"\\shut.exe", cfg + "/shut.exe"},
        {"\\CLOSENT.exe", cfg + "/CLOSENT.exe"},
        {"\\mail.secret", cfg + "/mail.secret"},
        {"\\upsmonitor.users", cfg + "/upsmonitor.users"},
        {"\\data\\ups20075.mdb", dat + "/data/ups20075.mdb"},
        {"\\data\\ups.mdb", dat + "/data/ups.mdb"},
        {"\\CHIMES.WAV", share + "/CHIMES.WAV"},
        {"\\help\\en\\index.html", share + "/help/en/index.html"},
        {"\\CHORD.WAV", cfg + "/CHORD.WAV"},  // shipped nowhere: where the user would put it
    };
    for (const auto& r : rows)
        EXPECT_EQ(AppPath(r.name), r.path) << r.name;
    // In installed mode the program folder handed to the rest of the program is the config folder.
    EXPECT_EQ(ProgramFolder(), cfg);

    // The user's own sound takes the place of the shipped one.
    write(cfg + "/start.wav", "mine");
    // Once a same-named file exists in config it wins over share, and the lookup still ignores
    // case.
    EXPECT_EQ(AppPath("\\START.WAV"), cfg + "/start.wav");

    // A new version's template replaces the copy; the month files stay.
    write(dat + "/data/ups20075.mdb", "May");
    // The template changes while the month file already exists, so the second PrepareFolders has
    // to tell the two apart.
    write(share + "/data/ups.mdb", "template v2");
    ASSERT_TRUE(PrepareFolders());
    EXPECT_EQ(slurp(dat + "/data/ups.mdb"), "template v2");
    EXPECT_EQ(slurp(dat + "/data/ups20075.mdb"), "May");
    // Exactly two files must remain, the template and the month file; anything more would be a
    // copy left behind.
    EXPECT_EQ(QDir(dat + "/data").entryList(QDir::Files).size(), 2);  // no temporary left
}

// The config folder is asked for under a regular file, so it cannot be created. Exactly one
// message must be reported, and it must name that path.
TEST(Paths, AFolderThatCannotBeMadeIsSaid)
{
    test::TempProgramFolder pf;
    write(pf.file("file"), "not a folder");
    SetLayout({PathMode::Installed, pf.file("file/upsmonitor"), pf.file("data"), {}});
    // CaptureTo sends reported trouble into this list. It is reset to nullptr before the list
    // leaves scope.
    QStringList said;
    trouble::CaptureTo(&said);
    EXPECT_FALSE(PrepareFolders());
    trouble::CaptureTo(nullptr);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(pf.file("file/upsmonitor"))) << said[0].toStdString();
}

// Only the program folder and --folder are filled in, so the other facts keep their defaults and
// Folder mode is chosen for a path that is a file.
TEST(Paths, AFolderArgumentThatIsAFileIsRefused)
{
    test::TempProgramFolder pf;
    write(pf.file("file"), "not a folder");
    PathFacts facts;
    facts.exeDir = pf.path();
    facts.folderArg = pf.file("file");
    SetLayout(DecideLayout(facts));
    QStringList said;
    trouble::CaptureTo(&said);
    QString why;
    // why must receive the same text that was reported.
    EXPECT_FALSE(PrepareFolders(&why));
    trouble::CaptureTo(nullptr);
    EXPECT_EQ(said, QStringList{pf.file("file") + " is not a folder"});
    EXPECT_EQ(why, said.value(0));
    // 12 is the length of "not a folder", so the file was neither truncated nor replaced by a
    // folder.
    EXPECT_EQ(QFile(pf.file("file")).size(), 12);  // left as it was
}

// None of these paths exist, so the report is built from the layout alone. It names the data file
// as a pattern with <year><month>.
TEST(Paths, ReportNamesEveryFolder)
{
    test::TempProgramFolder pf;
    SetLayout({PathMode::Installed, "/c/upsmonitor", "/d/upsmonitor", "/s/upsmonitor"});
    const QString report = PathReport().join('\n');
    for (const char* want : {"installed", "/c/upsmonitor/Power.INI", "/d/upsmonitor/data/ups<year><month>.mdb",
                             "/c/upsmonitor/shut.exe", "/s/upsmonitor"})
        EXPECT_TRUE(report.contains(want)) << want << "\n" << report.toStdString();
}
