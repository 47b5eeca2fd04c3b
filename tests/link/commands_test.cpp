#include "link/commands.h"
#include "support/settingsaid.h"
#include "link/linkio.h"
#include "link/status.h"
#include "support/fakeserial.h"
#include "support/tempfolder.h"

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
        // Only the Q1 families can withdraw a turn-off.
        {A::CancelTurnOff, false, {"C", "C", "", "", "", "", "C"}},
    };
    for (const Row& r : rows)
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(CommandFor(r.action, keys[i], r.selfTest), r.expect[i])
                << static_cast<int>(r.action) << " " << keys[i].toStdString();
}

TEST(CommandTable, TurnOffDelayIsOneTheUpsReads)
{
    struct Case {
        const char* stored;
        const char* backup;  // "BACKUP"
        const char* online;  // "ON LINE"
        bool asStored;       // the Shutdown Parameter dialog keeps it
    } cases[] = {
        {"1", "S01R9999", "S01#S01", true},
        {"2", "S02R9999", "S02#S02", true},
        {"9", "S09R9999", "S09#S09", true},
        {"10", "S10R9999", "S10#S10", true},
        {"0.5", "S.5R9999", "S.5#S.5", true},
        {".2", "S.2R9999", "S.2#S.2", true},
        {" 3 ", "S03R9999", "S03#S03", true},
        {"0", "S.2R9999", "S.2#S.2", false},  // no zero delay: the shortest there is
        {"0.1", "S.2R9999", "S.2#S.2", false},
        {"12", "S10R9999", "S10#S10", false},   // the longest
        {"2.5", "S02R9999", "S02#S02", false},  // halves to the even neighbour
        {"0.25", "S.2R9999", "S.2#S.2", false},
        {"", "S01R9999", "S01#S01", false},  // no number: the dialog's own 1
        {"abc", "S01R9999", "S01#S01", false},
        {"-3", "S.2R9999", "S.2#S.2", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandFor(UpsAction::TurnOff, "BACKUP", false, c.stored), c.backup) << c.stored;
        EXPECT_EQ(CommandFor(UpsAction::TurnOff, "ON LINE", false, c.stored), c.online) << c.stored;
        EXPECT_EQ(TurnOffDelayValid(c.stored), c.asStored) << c.stored;
    }
    for (const char* k : {"BACKUP2", "VESPERA", "Smart-UPS", "SMART UPS", "0", "On Line"})
        EXPECT_EQ(CommandFor(UpsAction::TurnOff, k, false, "1"), "S") << k;
}

TEST(CommandTable, TimedSelfTestTakesTwoDigits)
{
    for (char d = '1'; d <= '9'; ++d)
        EXPECT_EQ(CommandFor(UpsAction::TaskE, "BACKUP", false, QString(QChar(d))), QStringLiteral("T0") + QChar(d));
    EXPECT_EQ(CommandFor(UpsAction::TaskE, "SMART UPS", false, "5"), "W");
    EXPECT_EQ(CommandFor(UpsAction::TaskE, "VESPERA", false, "5"), "");
}

TEST(CommandQueue, TurnOffIsNeverDisplacedAndOnlyUntilItHasGone)
{
    const auto fresh = test::MakeFolderObjects();
    test::FakeSerial* port = test::InstallFakeSerial();
    ups::test::SetModelKey("BACKUP");
    ups::test::SetPort(Port::Com(1));
    EXPECT_TRUE(MenuSelfTest());
    EXPECT_TRUE(QueueCommand("S01R9999", CommandKind::TurnOff));  // replaces an ordinary command
    EXPECT_TRUE(TurnOffWaiting());
    // A diagnostics click, a due task, another ordinary command: all refused.
    EXPECT_FALSE(MenuTestAlarm());
    EXPECT_FALSE(QueueCommand("T"));
    EXPECT_EQ(Ups().io.PendingCommand, "S01R9999");

    std::vector<CommandState> seen;
    QObject::connect(&Commands(), &CommandQueue::stateChanged, &Commands(),
                     [&](CommandState st) { seen.push_back(st); });
    QStringList outcomes;
    QObject::connect(&Commands(), &CommandQueue::finished, &Commands(),
                     [&](bool sent, const QString& text, const QString&) {
                         outcomes << (sent ? "sent " : "failed ") + text;
                     });
    SendToUps("Q1");
    EXPECT_EQ(port->writes.value(0), "S01R9999\r");
    EXPECT_EQ(seen, (std::vector<CommandState>{CommandState::Written, CommandState::Drained}));
    EXPECT_EQ(outcomes, QStringList{"sent S01R9999"});
    // Gone: menu commands work again (after a failed power-off the monitor
    // goes on).
    EXPECT_FALSE(TurnOffWaiting());
    EXPECT_TRUE(MenuTestAlarm());
    EXPECT_EQ(Ups().io.PendingCommand, "Q");
    QObject::disconnect(&Commands(), nullptr, &Commands(), nullptr);
    SetSerial(nullptr);
}

// A write the port refuses (an adapter resetting) is not a sent command: an
// ordinary one fails, a turn-off waits for the port and goes again whole.
TEST(CommandQueue, RefusedWriteIsNotSent)
{
    const auto fresh = test::MakeFolderObjects();
    test::FakeSerial* port = test::InstallFakeSerial();
    ups::test::SetModelKey("BACKUP");
    ups::test::SetPort(Port::Com(1));
    port->vanished = true;
    ASSERT_TRUE(QueueCommand("Q"));
    SendToUps("Q1");
    EXPECT_EQ(Commands().state(), CommandState::Failed);
    EXPECT_FALSE(Commands().failure().isEmpty());

    ASSERT_TRUE(QueueCommand("S01R9999", CommandKind::TurnOff));
    for (int i = 0; i < 3; ++i) {
        Commands().refill();
        SendToUps("Q1");
        EXPECT_EQ(Commands().state(), CommandState::Queued) << i;
        EXPECT_TRUE(TurnOffWaiting());
        // Held back, not in the slot: polls go on, misses count, the port
        // is looked for again.
        EXPECT_TRUE(Ups().io.PendingCommand.isEmpty()) << i;
    }
    EXPECT_FALSE(QueueCommand("T"));
    port->vanished = false;
    Commands().refill();
    SendToUps("Q1");
    EXPECT_EQ(port->writes, QList<QByteArray>{"S01R9999\r"});
    EXPECT_EQ(Commands().state(), CommandState::Drained);
    EXPECT_FALSE(TurnOffWaiting());

    // Given up by its owner while the port stays away: failed, once.
    port->vanished = true;
    ASSERT_TRUE(QueueCommand("S01R9999", CommandKind::TurnOff));
    SendToUps("Q1");
    Commands().abandon("not sent within 10 ms");
    EXPECT_EQ(Commands().state(), CommandState::Failed);
    EXPECT_EQ(Commands().failure(), "not sent within 10 ms");
    EXPECT_FALSE(TurnOffWaiting());
    port->vanished = false;
    Commands().refill();
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
    SetSerial(nullptr);
}

TEST(CommandTable, MenuOverwritesTheSlotOrLeavesItAlone)
{
    const auto fresh = test::MakeFolderObjects();
    ups::test::SetModelKey("VESPERA");
    MenuSimulatePowerFail();
    MenuSimulatePowerFail();
    EXPECT_EQ(Ups().io.PendingCommand, "U");
    MenuTestAlarm();
    EXPECT_EQ(Ups().io.PendingCommand, "A");  // replaces what still waits
    Ups().flags.SelfTest = kTrue;
    MenuSelfTest();
    EXPECT_EQ(Ups().io.PendingCommand, "A");
    ups::test::SetModelKey("ON LINE");
    Ups().io.PendingCommand = "X";
    MenuSelfTest();
    MenuRuntimeCalibration();
    MenuSimulatePowerFail();
    MenuTestAlarm();
    EXPECT_EQ(Ups().io.PendingCommand, "X");
}

TEST(CommandTable, ArgumentsAreCheckedAgainstTheRowsRange)
{
    using O = CommandOutcome;
    struct Case {
        UpsAction action;
        const char* key;
        bool selfTest;
        const char* arg;
        O outcome;
        const char* text;
    } cases[] = {
        {UpsAction::TaskE, "BACKUP", false, "1", O::Ready, "T01"},
        {UpsAction::TaskE, "BACKUP", false, "9", O::Ready, "T09"},
        // The minutes are one digit 1 to 9: anything else sends nothing.
        {UpsAction::TaskE, "BACKUP", false, "0", O::Refused, ""},
        {UpsAction::TaskE, "BACKUP", false, "12", O::Refused, ""},
        {UpsAction::TaskE, "BACKUP", false, "x", O::Refused, ""},
        {UpsAction::TaskE, "BACKUP", false, "", O::Refused, ""},
        {UpsAction::TaskE, "BACKUP2", false, "5", O::None, ""},
        {UpsAction::TurnOff, "BACKUP", false, "3", O::Ready, "S03R9999"},
        {UpsAction::TurnOff, "ON LINE", false, "12", O::Adjusted, "S10#S10"},
        {UpsAction::TurnOff, "0", false, "12", O::Ready, "S"},  // the bare form takes no delay
        {UpsAction::SelfTest, "VESPERA", true, "", O::None, ""},
        {UpsAction::Calibration, "BACKUP", true, "", O::Ready, "CT"},
    };
    for (const Case& c : cases) {
        const BuiltCommand b = BuildCommand(c.action, c.key, c.selfTest, c.arg);
        EXPECT_EQ(b.outcome, c.outcome) << c.key << " " << c.arg;
        EXPECT_EQ(b.text, c.text) << c.key << " " << c.arg;
        EXPECT_EQ(b.why.isEmpty(), c.outcome != O::Refused && c.outcome != O::Adjusted) << c.key << " " << c.arg;
    }
}

// Network clients know the commands by their standard names; each name sends
// exactly what the family's menu item or turn-off sends.
TEST(CommandTable, NetworkNamesSendTheFamilysCommand)
{
    struct Case {
        const char* key;
        QStringList sent;  // "name=text", in table order
    } cases[] = {
        {"BACKUP",
         {"test.battery.start.quick=T", "test.battery.start.deep=TL", "test.battery.stop=CT", "test.failure.start=T",
          "beeper.toggle=Q", "shutdown.return=S02R9999"}},
        {"VESPERA",
         {"test.battery.start.quick=T", "calibrate.start=T", "test.failure.start=U", "beeper.toggle=A",
          "shutdown.return=S"}},
        {"Smart-UPS", {"test.battery.start.quick=U", "test.failure.start=U", "beeper.toggle=A", "shutdown.return=S"}},
        {"BACKUP2", {"test.battery.start.quick=U", "test.failure.start=U", "beeper.toggle=A", "shutdown.return=S"}},
        {"SMART UPS",
         {"test.battery.start.quick=W", "calibrate.start=D", "test.failure.start=U", "beeper.toggle=A",
          "shutdown.return=S"}},
        {"ON LINE", {"shutdown.return=S02#S02"}},
        {"backup", {"shutdown.return=S"}},  // any other key
    };
    for (const Case& c : cases) {
        QStringList sent;
        for (const NetCommand& n : NetCommands(c.key))
            sent.append(n.name + u'=' + BuildNetCommand(n, c.key, false, "2").text);
        EXPECT_EQ(sent, c.sent) << c.key;
    }
    // While a test runs: the deep test stays a deep test (the cancel has its
    // own name), and a family that takes no test then sends nothing.
    const auto whileTest = [](const char* name, const char* key) {
        return BuildNetCommand(*FindNetCommand(name, key), key, true).text;
    };
    EXPECT_EQ(whileTest("TEST.BATTERY.START.DEEP", "BACKUP"), "TL");
    EXPECT_EQ(whileTest("test.battery.start.quick", "VESPERA"), "");
    EXPECT_FALSE(FindNetCommand("load.off", "BACKUP"));
    EXPECT_FALSE(FindNetCommand("beeper.toggle", "ON LINE"));
}

// A Diagnostics item sent to a server whose family is unknown here: every
// family's name for it, a calibration being a deep test on some.
TEST(CommandTable, NetworkNamesOfAnActionOverEveryFamily)
{
    EXPECT_EQ(NetNamesOf(UpsAction::SelfTest), QStringList{"test.battery.start.quick"});
    QStringList calibration = NetNamesOf(UpsAction::Calibration);
    calibration.sort();
    EXPECT_EQ(calibration, (QStringList{"calibrate.start", "test.battery.start.deep"}));
    EXPECT_EQ(NetNamesOf(UpsAction::SimulatePowerFail), QStringList{"test.failure.start"});
    EXPECT_EQ(NetNamesOf(UpsAction::Beeper), QStringList{"beeper.toggle"});
}
