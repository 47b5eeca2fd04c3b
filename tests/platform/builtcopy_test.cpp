// A test's program folder starts from what the build ships, whatever else a
// person who ran the monitor from the build's folder left there.
#include "support/tempfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ups;

// Each file holds its own name. The left files are the kind a run from the build folder can leave
// behind, such as settings, a month's data, a lock and secrets, and none of them may reach the
// copy.
TEST(BuiltProgram, OnlyTheShippedFilesAreCopied)
{
    QTemporaryDir built;
    const QStringList shipped{"upsmonitor",   "CHIMES.WAV",         "CHORD.WAV",         "start.wav",
                              "data/ups.mdb", "help/en/index.html", "help/zh/index.html"};
    const QStringList left{"Power.INI",        "data/ups202601.mdb", ".upsmonitor.lock", "mail.secret",
                           "upsmonitor.users", "shut.exe",           "CLOSENT.exe"};
    for (const QString& name : shipped + left) {
        QDir(built.path()).mkpath(QFileInfo(name).path());
        QFile f(built.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }

    test::TempProgramFolder pf;
    pf.copyBuiltProgram(built.path());
    QStringList copied;
    // Hidden is included so that a copied dot file, such as the lock, would be counted. The sorted
    // lists are joined so that one message shows the whole difference.
    QDirIterator it(pf.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        copied << QDir(pf.path()).relativeFilePath(it.next());
    copied.sort();
    QStringList want = shipped;
    want.sort();
    EXPECT_EQ(copied.join(' ').toStdString(), want.join(' ').toStdString());
}
