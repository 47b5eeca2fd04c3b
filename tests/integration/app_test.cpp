// The real program, run from a copy of its folder.
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ups;

namespace {

// A private runtime folder for the copies under test, so the test can see
// their instance lock.
struct RuntimeDir {
    test::PrivateDir dir;

    // True when some live process holds a lock on a lock file in the folder
    // (read from the kernel's lock table, without touching the lock).
    bool lockHeld() const
    {
        const QStringList files = QDir(dir.path()).entryList({"upsmonitor-*.lock"}, QDir::Files);
        if (files.isEmpty())
            return false;
        struct stat st {};
        if (::stat(QFile::encodeName(dir.path() + "/" + files.first()).constData(), &st) != 0)
            return false;
        QFile locks("/proc/locks");
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        const QByteArray needle = ":" + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + " ";
        return locks.readAll().contains(needle);
    }
};

void prepare(test::AppProcess& p, const RuntimeDir& rt) { p.setEnv("XDG_RUNTIME_DIR", rt.dir.path()); }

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
    ASSERT_TRUE(test::WaitFor([&] { return rt.lockHeld(); }));

    test::AppProcess second(pf.path());
    prepare(second, rt);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitFinished());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.stderrText().contains("ZorEzadezu"));
    EXPECT_TRUE(first.running());

    first.terminate();
    ASSERT_TRUE(first.waitFinished());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(App, KilledCopyDoesNotBlockTheNextStart)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    RuntimeDir rt;
    test::AppProcess first(pf.path());
    prepare(first, rt);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(test::WaitFor([&] { return rt.lockHeld(); }));
    first.kill();
    ASSERT_TRUE(first.waitFinished());
    EXPECT_FALSE(rt.lockHeld());

    test::AppProcess next(pf.path());
    prepare(next, rt);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(test::WaitFor([&] { return rt.lockHeld() || !next.running(); }));
    EXPECT_TRUE(next.running());
    next.terminate();
    ASSERT_TRUE(next.waitFinished());
    EXPECT_EQ(next.exitCode(), 0);
}
