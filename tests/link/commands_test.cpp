#include "link/commands.h"
#include "link/status.h"
#include "shell/hooks.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ups;

TEST(CommandTable, EveryActionForEveryModel)
{
    using A = UpsAction;
    const QStringList keys{"BACKUP", "ON LINE", "BACKUP2", "VESPERA", "Smart-UPS", "SMART UPS", "backup"};
    struct Row {
        A action;
        bool selfTest;
        QStringList expect;  // by key above; "" = none
    } rows[] = {
        {A::SelfTest, false, {"T", "", "U", "T", "U", "W", ""}},
        {A::SelfTest, true, {"T", "", "U", "", "U", "W", ""}},
        {A::Calibration, false, {"TL", "", "", "T", "", "D", ""}},
        {A::Calibration, true, {"CT", "", "", "T", "", "D", ""}},
        {A::SimulatePowerFail, false, {"T", "", "U", "U", "U", "U", ""}},
        {A::Beeper, false, {"Q", "", "A", "A", "A", "A", ""}},
        {A::TaskC, false, {"TL", "", "U", "U", "U", "D", ""}},
        {A::TaskD, false, {"T", "", "U", "U", "U", "W", ""}},
    };
    for (const Row& r : rows)
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(CommandFor(r.action, keys[i], r.selfTest), r.expect[i])
                << static_cast<int>(r.action) << " " << keys[i].toStdString();
}

TEST(CommandTable, TurnOffAndTimedTestCarryTheirText)
{
    EXPECT_EQ(CommandFor(UpsAction::TurnOff, "BACKUP", false, "1"), "S01R9999");
    EXPECT_EQ(CommandFor(UpsAction::TurnOff, "BACKUP", false, "2"), "S02R9999");
    EXPECT_EQ(CommandFor(UpsAction::TurnOff, "ON LINE", false, "1"), "S01#S01");
    for (const char* k : {"BACKUP2", "VESPERA", "Smart-UPS", "SMART UPS", "0", "On Line"})
        EXPECT_EQ(CommandFor(UpsAction::TurnOff, k, false, "1"), "S") << k;
    EXPECT_EQ(CommandFor(UpsAction::TaskE, "BACKUP", false, "5"), "T5");
    EXPECT_EQ(CommandFor(UpsAction::TaskE, "SMART UPS", false, "5"), "W");
    EXPECT_EQ(CommandFor(UpsAction::TaskE, "VESPERA", false, "5"), "");
}

TEST(CommandTable, MenuOverwritesTheSlotOrLeavesItAlone)
{
    ResetSharedState();
    UpsStatus.ModelKey = "VESPERA";
    MenuSimulatePowerFail();
    MenuSimulatePowerFail();
    EXPECT_EQ(PendingCommand, "U");
    MenuTestAlarm();
    EXPECT_EQ(PendingCommand, "A");  // replaces what still waits
    UpsFlags.SelfTest = kTrue;
    MenuSelfTest();
    EXPECT_EQ(PendingCommand, "A");
    UpsStatus.ModelKey = "ON LINE";
    PendingCommand = "X";
    MenuSelfTest();
    MenuRuntimeCalibration();
    MenuSimulatePowerFail();
    MenuTestAlarm();
    EXPECT_EQ(PendingCommand, "X");
    ResetSharedState();
}
