// The real program, run from a copy of its folder.
#include "platform/singleinstance.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ups;

namespace {

// True when some live process holds a lock on the program folder's lock file
// (read from the kernel's lock table, without touching the lock).
bool lockHeld(const test::TempProgramFolder& pf)
{
    struct stat st { };
    if (::stat(QFile::encodeName(pf.file(kLockName)).constData(), &st) != 0)
        return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = ":" + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + " ";
    return locks.readAll().contains(needle);
}

// A private runtime folder for the copies under test.
struct RuntimeDir {
    test::PrivateDir dir;
};

void prepare(test::AppProcess& p, const RuntimeDir& rt) { p.setEnv("XDG_RUNTIME_DIR", rt.dir.path()); }

// Run offscreen, as the service runs: a second copy fails in a way the
// service manager sees, with a line that fits the journal.
bool SaidSecondCopy(test::AppProcess& p)
{
    const QByteArray err = p.stderrText();
    return p.exitCode() != 0 && err.contains("another copy of the monitor already runs") &&
           !err.contains("double_click");
}

}  // namespace

TEST(App, SecondCopyIsTurnedAwayAndSigtermExitsInOrder)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "USB");
    RuntimeDir rt;
    test::AppProcess first(pf.path());
    prepare(first, rt);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(test::WaitFor([&] { return lockHeld(pf); }));

    test::AppProcess second(pf.path());
    prepare(second, rt);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitFinished());
    EXPECT_TRUE(SaidSecondCopy(second)) << second.stderrText().toStdString();
    EXPECT_TRUE(first.running());

    first.terminate();
    ASSERT_TRUE(first.waitFinished());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

// A program folder that cannot be used would leave the monitor on defaults,
// logging nothing: it refuses to start instead.
TEST(App, FolderThatIsNotAFolderIsRefused)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.writeFile("a-file", "not a folder");
    for (const QString& folder : {pf.file("a-file"), pf.file("a-file/below")}) {
        SCOPED_TRACE(folder.toStdString());
        test::AppProcess p(pf.path());
        p.setArgs({"--folder", folder});
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.waitFinished());
        EXPECT_EQ(p.exitCode(), 1);
        const QByteArray err = p.stderrText();
        EXPECT_TRUE(err.contains(QFile::encodeName(pf.file("a-file"))) && err.contains("not started"))
            << err.toStdString();
    }
}

TEST(App, KilledCopyDoesNotBlockTheNextStart)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    RuntimeDir rt;
    test::AppProcess first(pf.path());
    prepare(first, rt);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(test::WaitFor([&] { return lockHeld(pf); }));
    first.kill();
    ASSERT_TRUE(first.waitFinished());
    EXPECT_FALSE(lockHeld(pf));

    test::AppProcess next(pf.path());
    prepare(next, rt);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(test::WaitFor([&] { return lockHeld(pf) || !next.running(); }));
    EXPECT_TRUE(next.running());
    next.terminate();
    ASSERT_TRUE(next.waitFinished());
    EXPECT_EQ(next.exitCode(), 0);
}

// Whatever their environments say, two copies started from one folder meet
// the same lock: one with a runtime folder and one without, or one whose
// runtime folder does not exist yet.
TEST(App, OneCopyPerFolderWhateverTheRuntimeFolder)
{
    struct Case {
        const char* name;
        std::function<void(test::AppProcess&, const RuntimeDir&)> env;
    };
    const std::vector<Case> cases{
        {"unset", [](test::AppProcess& p, const RuntimeDir&) { p.unsetEnv("XDG_RUNTIME_DIR"); }},
        {"missing",
         [](test::AppProcess& p, const RuntimeDir& rt) { p.setEnv("XDG_RUNTIME_DIR", rt.dir.file("later")); }},
        {"other",
         [](test::AppProcess& p, const RuntimeDir&) {
             static test::PrivateDir other;
             p.setEnv("XDG_RUNTIME_DIR", other.path());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempProgramFolder pf;
        pf.copyBuiltProgram();
        pf.setConfig("Communications Port", "USB");
        RuntimeDir rt;
        test::AppProcess first(pf.path());
        prepare(first, rt);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(test::WaitFor([&] { return lockHeld(pf) || !first.running(); }));
        ASSERT_TRUE(first.running());

        test::AppProcess second(pf.path());
        c.env(second, rt);
        ASSERT_TRUE(second.start());
        ASSERT_TRUE(second.waitFinished());
        EXPECT_TRUE(SaidSecondCopy(second)) << second.stderrText().toStdString();
        EXPECT_TRUE(first.running());
        first.terminate();
        ASSERT_TRUE(first.waitFinished());
    }
}
