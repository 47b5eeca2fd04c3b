/*
 * Tests the table of setting rows that ReadSettings works from, and SettingsLoader, which rereads
 * Power.INI when the file is replaced. The row test writes one key at a time into an otherwise
 * empty [Config] section and compares the result with a read of the key left out. The loader tests
 * replace the file by renaming a new one over it, then wait for the changed signal to carry the
 * new values.
 */
#include "config/loadconfig.h"
#include "config/settingsloader.h"
#include "config/settingstable.h"
#include "platform/ini.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>

using namespace ups;
using std::chrono::seconds;

namespace {

// A value each type of row reads otherwise than its default.
QString otherThanDefault(const SettingRow& r)
{
    // Choice rows fall through the switch to the key checks after it, which pick a choice that is
    // not the default.
    const QString key = r.keyName();
    switch (r.type) {
    // Switch rows flip their default, so a row whose default is "1" is tested with "0".
    case SettingType::Switch: return r.defText() == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    case SettingType::Minutes: return QStringLiteral("7");
    case SettingType::MinutesWord: return QStringLiteral("7 Minutes");
    case SettingType::Number: return QStringLiteral("30");
    case SettingType::Path: return QStringLiteral("/bin/true --now");
    case SettingType::Text: return QStringLiteral("9");
    case SettingType::Choice: break;
    }
    if (key == QLatin1String("Language"))
        return QStringLiteral("English");
    if (key == QLatin1String("Communications Port"))
        return QStringLiteral("COM2");
    return QStringLiteral("Hibernate");
}

// Each read starts from a new file, so no key from an earlier read is left in it.
class SettingsTable : public ::testing::Test {
protected:
    void SetUp() override { trouble::CaptureTo(&said); }
    void TearDown() override { trouble::CaptureTo(nullptr); }

    // An empty key leaves the [Config] section empty, which gives the settings of a file without
    // any key; the previous port passed in is USB.
    Settings readWith(const QString& key, const QString& value) const
    {
        QFile::remove(ini());
        pf.writeFile(QStringLiteral("Power.INI"), "[Config]\n");
        if (!key.isEmpty()) {
            EXPECT_TRUE(ini::Write(ini(), QStringLiteral("Config"), key, value));
        }
        return ReadSettings(ini(), Port::Usb());
    }
    QString ini() const { return pf.file(QStringLiteral("Power.INI")); }

    // Holds the folder whose Power.INI every read and write here uses.
    test::TempProgramFolder pf;
    QStringList said;
};

// For each row: its key must not appear twice, writing its default must read the same as leaving
// it out, and writing another value must change the result.
TEST_F(SettingsTable, EveryRowIsReadAndItsDefaultReadsAsTheKeyLeftOut)
{
    const Settings missing = readWith({}, {});
    QSet<QString> keys;
    for (const SettingRow* r : kSettingRows) {
        EXPECT_FALSE(keys.contains(r->sectionName() + r->keyName())) << r->key;
        keys << r->sectionName() + r->keyName();
        // Compares whole Settings values, so a row whose value lands in the wrong field also
        // fails.
        EXPECT_TRUE(readWith(r->keyName(), r->defText()) == missing) << r->key << "=" << r->def;
        EXPECT_FALSE(readWith(r->keyName(), otherThanDefault(*r)) == missing) << r->key;
    }
}

TEST_F(SettingsTable, TypedValues)
{
    pf.writeFile(QStringLiteral("Power.INI"),
                 "[Config]\nLanguage=English\nAC Fail=2.5\nRecord UPS Data=8 Minutes\nRuntime Left=5000\n"
                 "Communications Port=com3\nShutdown System=1\nFile Path=/bin/save --all\nTurnOff Delay=.5\n");
    const Settings s = ReadSettings(ini(), Port::Usb());
    EXPECT_EQ(s.language, Language::English);
    EXPECT_EQ(s.AcFailDelay, seconds(150));
    EXPECT_EQ(s.RecordInterval, seconds(480));
    // 5000 minutes is clamped to 1440 minutes, one day, and is read as 86400 s.
    EXPECT_EQ(s.runtimeLeft, seconds(1440 * 60));  // at most a day
    EXPECT_EQ(s.port, Port::Com(3));
    EXPECT_TRUE(s.shutdownSystem);
    EXPECT_FALSE(s.turnOffUps);
    EXPECT_EQ(s.filePath, QStringLiteral("/bin/save --all"));
    // The turn-off delay stays text, exactly as written.
    EXPECT_EQ(s.turnOffDelay, ".5");
    EXPECT_EQ(s.shutdownKey, "3F8A1C6D92E04B7D5A");
}

// Adds file replacement for the loader tests; the rename gives Power.INI a new file, so the watch
// must follow the path and not the old file.
class Loader : public SettingsTable {
protected:
    // Replaced as editors and the dialogs do: a new file renamed over the old.
    void replaceWith(const QByteArray& text) const
    {
        pf.writeFile(QStringLiteral("Power.INI.new"), text);
        ASSERT_EQ(std::rename(qPrintable(pf.file(QStringLiteral("Power.INI.new"))), qPrintable(ini())), 0);
    }
    // Passed to every WaitFor as its bound, so a watch that never fires fails the test instead of
    // hanging it.
    static constexpr int kBound = 10000;
};

TEST_F(Loader, ReadsAgainWhenTheFileIsReplacedAndFallsBackOnABadValue)
{
    pf.writeFile(QStringLiteral("Power.INI"), "[Config]\nAC Fail=1\n");
    SettingsLoader loader(ini());
    QList<Settings> seen;
    QObject::connect(&loader, &SettingsLoader::changed, [&](const Settings& s) { seen << s; });
    // One explicit reload gives exactly one changed signal before any file change.
    loader.reload();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.last().AcFailDelay, seconds(60));

    replaceWith("[Config]\nAC Fail=5\n");
    // One minute was read as 60 s; after the replacement, 5 minutes must arrive as 300 s.
    ASSERT_TRUE(test::WaitFor([&] { return seen.last().AcFailDelay == seconds(300); }, kBound));

    // The watch follows the new file: a second replacement is seen too.
    said.clear();
    replaceWith("[Config]\nAC Fail=abc\n");
    // A value that cannot be read falls back to 3 minutes, and the loader's own settings show the
    // same fallback.
    ASSERT_TRUE(test::WaitFor([&] { return seen.last().AcFailDelay == seconds(180); }, kBound));
    EXPECT_EQ(loader.settings().AcFailDelay, seconds(180));
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.last().contains("AC Fail \"abc\" is not a usable number of minutes: 3 minutes are used"))
        << said.last().toStdString();
}

// The watch must work when Power.INI does not exist at first: the first read gives the defaults,
// with Chinese as the language.
TEST_F(Loader, SeesAFileThatComesLater)
{
    SettingsLoader loader(ini());
    QList<Settings> seen;
    QObject::connect(&loader, &SettingsLoader::changed, [&](const Settings& s) { seen << s; });
    loader.reload();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.last().language, Language::Chinese);
    replaceWith("[Config]\nLanguage=English\n");
    ASSERT_TRUE(test::WaitFor([&] { return seen.last().language == Language::English; }, kBound));
}

}  // namespace
