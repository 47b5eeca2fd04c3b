#include "config/loadconfig.h"
#include "config/settings.h"
#include "link/status.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

TEST(SettingsRules, IntervalBox)
{
    struct Case {
        const char* typed;
        const char* box;
    };
    const Case cases[] = {
        {"12 Minutes", "12 Minutes"},
        {"1.5 Minutes", "1.5 Minutes"},
        {"+2 Minutes", "+2 Minutes"},
        {"8 minutes", "8 minutes"},  // the list's own item
        {"8 MINUTES", "8 MINUTES"},
        {" Minutes", "1 Minutes"},  // fewer than 9 characters
        {"1 Minute", "1 Minutes"},
        {"1 Minutess", "1 Minutes"},  // does not end in the word
        {"x Minutes", "1 Minutes"},
        {"1,5 Minutes", "1 Minutes"},
        {"2 Seconds", "1 Minutes"},
        {"", "1 Minutes"},
        {"5", "5 Minutes"},  // a bare number is minutes
        {" 2.5 ", "2.5 Minutes"},
        // Intervals the monitor would not use: never stored from the box.
        {"0 Minutes", "1 Minutes"},
        {"-3 Minutes", "1 Minutes"},
        {"0.001 Minutes", "1 Minutes"},
        {"0", "1 Minutes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntervalBoxRule(QString::fromUtf8(c.typed)), QString::fromUtf8(c.box)) << c.typed;

    // Stored values the monitor reads as an interval show as they stand.
    EXPECT_EQ(ShownInterval("8 minutes"), "8 minutes");
    EXPECT_EQ(ShownInterval("2 xxxxxxx"), "2 xxxxxxx");
    EXPECT_EQ(ShownInterval("0"), "1 Minutes");
    EXPECT_EQ(ShownInterval("0 Minutes"), "1 Minutes");
    EXPECT_EQ(ShownInterval("abc"), "1 Minutes");
}

TEST(SettingsRules, DelayBoxes)
{
    struct Case {
        const char* typed;
        const char* box;
    };
    const Case cases[] = {
        {"5", "5"},
        {"0", "0"},
        {"1.5", "1.5"},
        {".5", ".5"},
        {"2.", "2."},
        {" 7 ", " 7 "},
        {"+4", "+4"},
        {"100000", "100000"},
        // Not a number, or negative (a countdown that ends at once): the replacement.
        {"", "R"},
        {"-1", "R"},
        {"-0.5", "R"},
        {"-0", "R"},
        {"-", "R"},
        {"1e3", "R"},
        {"abc", "R"},
        {"1,5", "R"},
        {"5 Mins", "R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DelayBoxRule(QString::fromUtf8(c.typed), "R"), QString::fromUtf8(c.box)) << c.typed;
}

TEST(SettingsStore, MissingKeysReadAsTheDialogsShowThem)
{
    test::TempProgramFolder pf;
    EXPECT_EQ(ReadGeneralSettings(), GeneralSettings{});
    EXPECT_EQ(ReadGeneralSettings().model, "0");
    EXPECT_EQ(ReadShutdownParameters().acFail, "0");
    EXPECT_EQ(ReadShutdownSwitches(), ShutdownSwitches{});
    // A path longer than any other value is read and written back whole.
    const QString path = "/opt/" + QString(300, 'p');
    pf.setConfig("File Path", path);
    pf.setConfig("Command File", "1");
    pf.setConfig("AutoSave", "yes");  // hand-edited: not on
    const ShutdownSwitches s = ReadShutdownSwitches();
    EXPECT_EQ(s.filePath, path);
    EXPECT_TRUE(s.commandFile);
    EXPECT_FALSE(s.autoSave);
}

TEST(SettingsRules, RuntimeLeftIsEmptyOrWholeMinutes)
{
    for (const char* kept : {"", "1", "5", "1440", " 7 "})
        EXPECT_EQ(RuntimeLeftBoxRule(QString::fromLatin1(kept)), QString::fromLatin1(kept).trimmed()) << kept;
    for (const char* off : {"0", "-3", "1441", "2.5", "abc", "5 min"})
        EXPECT_EQ(RuntimeLeftBoxRule(QString::fromLatin1(off)), QString()) << off;
}

// A file without the key keeps without it; once set it is written, also empty.
TEST(SettingsStore, RuntimeLeftIsWrittenOnlyOnceItWasSet)
{
    test::TempProgramFolder pf;
    pf.setConfig("AC Fail", "3");
    ShutdownParameters s = ReadShutdownParameters();
    EXPECT_FALSE(s.runtimeLeftStored);
    ASSERT_TRUE(SaveShutdownParameters(s));
    EXPECT_FALSE(test::ReadAll(pf.file("Power.INI")).contains("Runtime Left"));
    s.runtimeLeft = "6";
    ASSERT_TRUE(SaveShutdownParameters(s));
    s = ReadShutdownParameters();
    EXPECT_TRUE(s.runtimeLeftStored);
    EXPECT_EQ(s.runtimeLeft, "6");
    s.runtimeLeft.clear();
    ASSERT_TRUE(SaveShutdownParameters(s));
    EXPECT_TRUE(ReadShutdownParameters().runtimeLeftStored);
    EXPECT_EQ(ReadShutdownParameters().runtimeLeft, "");
}
