// The real program, run from a copy of its folder.
#include "support/appprocess.h"
#include "support/tempfolder.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// True once a second copy started in `folder` is turned away, which shows
// that the first copy holds the folder.
bool secondCopyRefused(const QString& folder)
{
    return test::WaitFor([&] {
        test::AppProcess second(folder);
        if (!second.start() || !second.waitFinished(10000))
            return false;
        return second.exitCode() == 0 && second.stderrText().contains("ZorEzadezu");
    });
}

}  // namespace

TEST(App, SecondCopyIsTurnedAwayAndSigtermExitsInOrder)
{
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    pf.setConfig("Language", "English");
    pf.setConfig("Communications Port", "USB");
    test::AppProcess first(pf.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(secondCopyRefused(pf.path()));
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
    test::AppProcess first(pf.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(secondCopyRefused(pf.path()));
    first.kill();
    ASSERT_TRUE(first.waitFinished());

    test::AppProcess next(pf.path());
    ASSERT_TRUE(next.start());
    EXPECT_FALSE(next.waitFinished(1500));  // it stays up: the lock died with the killed copy
    next.terminate();
    ASSERT_TRUE(next.waitFinished());
    EXPECT_EQ(next.exitCode(), 0);
}
