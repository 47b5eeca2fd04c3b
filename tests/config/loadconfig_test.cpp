/*
 * Tests LoadConfig end to end against a temporary program folder whose Power.INI each test writes
 * key by key, and MinutesToSeconds on its own. The fixture puts a fake serial link and a recording
 * shell UI in place before any load, and captures standard-error lines into a list, so each test
 * reads the results from three places. Those are CurrentSettings and CurrentLink for the converted
 * values, the fake's open and close record for what reached the port, and the captured lines or
 * message boxes for what the user was told. Loads are repeated within a test to check what carries
 * over between reloads.
 */
#include "config/loadconfig.h"
#include "support/configaid.h"
#include "support/settingsaid.h"
#include "link/linkio.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/serialport.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <limits>

using namespace ups;
using std::chrono::seconds;

namespace ups {
// Lets gtest print a Port by its name when an EXPECT_EQ on ports fails, instead of dumping raw
// bytes.
void PrintTo(const Port& p, std::ostream* os) { *os << p.name().toStdString(); }
}  // namespace ups

namespace {

// Serial link that touches no device: it records every open request, counts closes, and succeeds
// or fails as failOpen says, so tests see which device and baud LoadConfig chose.
struct FakeSerial : SerialLink {
    QStringList opened;  // "device@baud"
    int closes = 0;
    bool open_ = false;
    bool failOpen = false;
    bool open(const QString& device, qint32 baud) override
    {
        // Recorded before the outcome is decided, so a failed open still shows up in the list.
        opened << QStringLiteral("%1@%2").arg(device).arg(baud);
        open_ = !failOpen;
        return open_;
    }
    void close() override
    {
        ++closes;
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    qint64 bytesWaiting() override { return 0; }
    QByteArray readAll() override { return {}; }
    void clearInput() override { }
    bool write(const QByteArray&) override { return true; }
};

// Keeps the text of each message box so tests can check that a failure was shown, or that nothing
// was.
struct RecordingUi : ShellUi {
    QStringList boxes;
    void messageBox(const QString&, const QString& text, bool) override { boxes << text; }
};

struct LoadConfigTest : ::testing::Test {
    test::TempProgramFolder pf;
    // Raw pointer kept after ownership passes to SetSerial in the constructor, so the test can
    // still read the fake's record; it lives as long as the link holds it.
    FakeSerial* serial = new FakeSerial;
    RecordingUi ui;
    QStringList said;  // standard error
    LoadConfigTest()
    {
        // Installed before any LoadConfig call, so no test ever reaches a real serial port.
        SetSerial(std::unique_ptr<SerialLink>(serial));
        SetUi(&ui);
        trouble::CaptureTo(&said);
    }
    // Stops capture in the destructor body, which runs before the members are destroyed, so no
    // line is written into said after it is gone.
    ~LoadConfigTest() override { trouble::CaptureTo(nullptr); }
};

}  // namespace

TEST(MinutesToSeconds, RoundsHalvesToEvenRefusesTextAndClampsHugeValues)
{
    // Expected result for any value whose seconds do not fit in int32_t: values are clamped, never
    // wrapped.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* in;
        std::optional<int32_t> out;
    } cases[] = {
        {"1.5", 90},
        {"0.5", 30},
        {"2", 120},
        {"0", 0},
        {" 3 ", 180},
        {"0.0125", 1},  // 0.75 s rounds up
        {"0.00833333", 0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"5 Minutes", std::nullopt},
        {"2,5", std::nullopt},
        {"-1", std::nullopt},
        {"nan", std::nullopt},
        {"35791394", 2147483520},  // single precision: 35791392 minutes
        {"35791395", kMax},
        {"1e30", kMax},
        {"1e308", kMax},
        {"1e999", kMax},
    };
    // The input is streamed with each failure, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(MinutesToSeconds(c.in), c.out) << c.in;
    // Halves go to the even neighbour: 0.5 s -> 0, 1.5 s -> 2, 2.5 s -> 2.
    EXPECT_EQ(MinutesToSeconds(QString::number(0.5 / 60.0, 'g', 17)), 0);
    // In single precision 0.025 minutes gives 1.5 s, a half, which goes to the even neighbour 2.
    EXPECT_EQ(MinutesToSeconds("0.025"), 2);  // 1.5 s (single precision)
}

// Each key is stored in the form the monitor's dialogs write it; for example "1.5" minutes of Low
// Battery becomes 90 s, and "8 minutes" with its word becomes 480 s.
TEST_F(LoadConfigTest, ConvertsEveryKeyAsStored)
{
    pf.setConfig("Low Battery", "1.5");
    pf.setConfig("Warning Message", "0.5");
    pf.setConfig("AC Fail", "10");
    pf.setConfig("Record UPS Data", "8 minutes");
    pf.setConfig("Language", "English");
    pf.setConfig("MessageEnable", "1");
    pf.setConfig("UPS Model", "Smart-UPS");
    pf.setConfig("Enable Email", "1.0");
    pf.setConfig("Communications Port", "USB");
    LoadConfig();
    // Kept as a reference, so the checks read the settings exactly as this load left them.
    const Settings& s = CurrentSettings();
    EXPECT_EQ(s.LowBattDelay, seconds(90));
    EXPECT_EQ(s.WarnInterval, seconds(30));
    EXPECT_EQ(s.AcFailDelay, seconds(600));
    EXPECT_EQ(s.RecordInterval, seconds(480));
    EXPECT_EQ(test::LanguageNow(), "E");
    EXPECT_TRUE(CurrentSettings().popupWarnings);
    EXPECT_EQ(CurrentLink().ModelKey, "Smart-UPS");
    EXPECT_TRUE(s.EmailEnabled);
    // With USB chosen, no serial open may happen at all, which is checked right after.
    EXPECT_EQ(s.port, Port::Usb());
    EXPECT_TRUE(serial->opened.isEmpty());
}

// With no Power.INI at all, every delay is a nonzero default: 60 or 180 seconds.
TEST_F(LoadConfigTest, MissingFileGivesDefaultsThatNeverShutDownAtOnceAndSaysSo)
{
    // Runs with no setConfig call, so the folder has no Power.INI.
    LoadConfig();
    const Settings& s = CurrentSettings();
    EXPECT_EQ(s.LowBattDelay, seconds(60));
    EXPECT_EQ(s.WarnInterval, seconds(180));
    EXPECT_EQ(s.AcFailDelay, seconds(180));
    EXPECT_EQ(s.RecordInterval, seconds(60));
    EXPECT_EQ(test::LanguageNow(), "C");
    EXPECT_FALSE(CurrentSettings().popupWarnings);
    EXPECT_EQ(CurrentLink().ModelKey, "0");
    EXPECT_FALSE(s.EmailEnabled);
    EXPECT_EQ(s.port, Port::Usb());  // no port at start-up is USB
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said[0].contains("Power.INI is not there")) << said[0].toStdString();
    EXPECT_TRUE(said.filter("AC Fail is not set: 3 minutes are used").size() == 1) << said.join('\n').toStdString();

    // Said once while it lasts, and once when it ends.
    const qsizetype lines = said.size();
    // A second load with the same missing file must add no line: each trouble is said when it
    // starts, not on every load.
    LoadConfig();
    EXPECT_EQ(said.size(), lines);
    // Writing a key creates the file again, which ends both troubles, the missing file and the
    // unset AC Fail, and each end is said once.
    pf.setConfig("AC Fail", "2");
    LoadConfig();
    // The reference taken before the reload now shows 2 minutes as 120 s, so the settings are
    // updated in place.
    EXPECT_EQ(s.AcFailDelay, seconds(120));
    EXPECT_EQ(said.filter("Power.INI is there again").size(), 1);
    EXPECT_EQ(said.filter("AC Fail is read again").size(), 1);
}

// Each case breaks one delay key and checks three things: that key's fallback, the other three
// keys unchanged at 60 s, and exactly one line naming the key and its value.
TEST_F(LoadConfigTest, DelaysThatCannotBeReadFallBackAndAreNamed)
{
    pf.setConfig("Language", "english");  // lower case: Chinese
    pf.setConfig("MessageEnable", "yes");
    pf.setConfig("UPS Model", "backup");  // kept as it stands
    pf.setConfig("Communications Port", "USB");
    struct Case {
        const char* key;
        const char* value;
        int32_t seconds;
        const char* said;  // "" nothing
    } cases[] = {
        {"AC Fail", "10", 600, ""},
        {"AC Fail", "0", 0, ""},  // at once, as asked
        {"AC Fail", "5 Minutes", 180, "AC Fail \"5 Minutes\" is not a usable number of minutes: 3 minutes"},
        {"AC Fail", "2,5", 180, "AC Fail \"2,5\" is not a usable number of minutes: 3 minutes"},
        {"AC Fail", "", 180, "AC Fail is not set: 3 minutes"},
        {"AC Fail", "abc", 180, "AC Fail \"abc\""},
        {"AC Fail", "-1", 180, "AC Fail \"-1\""},
        {"AC Fail", "1e308", 2147483647, "AC Fail \"1e308\" is too large: 2147483647 seconds"},
        {"Low Battery", "1.5", 90, ""},
        {"Low Battery", "0.5 min", 60, "Low Battery \"0.5 min\" is not a usable number of minutes: 1 minute is used"},
        {"Low Battery", "-0.5", 60, "Low Battery \"-0.5\""},
        {"Warning Message", "x", 180, "Warning Message \"x\""},
        {"Warning Message", "0", 180, "Warning Message \"0\""},  // not a pop-up every second
        {"Record UPS Data", "8 minutes", 480, ""},
        {"Record UPS Data", "0 Minutes", 60,
         "Record UPS Data \"0 Minutes\" is not a usable number of minutes: 1 minute is used"},
        {"Record UPS Data", "2 Min", 60, "Record UPS Data \"2 Min\""},
        {"Record UPS Data", "-2 Minutes", 60, "Record UPS Data \"-2 Minutes\""},
    };
    // Pointers to members, so one loop can check all four delay fields by key.
    const std::pair<const char*, seconds Settings::*> fields[] = {
        {"AC Fail", &Settings::AcFailDelay},
        {"Low Battery", &Settings::LowBattDelay},
        {"Warning Message", &Settings::WarnInterval},
        {"Record UPS Data", &Settings::RecordInterval},
    };
    for (const Case& c : cases) {
        // Resets every delay to one minute before each case; any field other than the case's key
        // must then read 60 s.
        for (const auto& [key, field] : fields)
            pf.setConfig(key, QLatin1String(key) == QLatin1String("Record UPS Data") ? "1 Minutes" : "1");
        pf.setConfig(c.key, c.value);
        // A fresh trouble record per case; without it, a trouble still open from an earlier case
        // could stay silent, since a trouble is said only when it begins.
        const trouble::Troubles fresh;  // each case says its own
        said.clear();
        LoadConfig();
        for (const auto& [key, field] : fields)
            EXPECT_EQ((CurrentSettings().*field).count(), QLatin1String(key) == QLatin1String(c.key) ? c.seconds : 60)
                << key << " with " << c.key << "=" << c.value;
        // An empty expected text means the value was usable and nothing may be said.
        if (*c.said) {
            ASSERT_EQ(said.size(), 1) << c.key << "=" << c.value;
            EXPECT_TRUE(said[0].contains(c.said)) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        }
    }
    EXPECT_EQ(test::LanguageNow(), "C");
    EXPECT_FALSE(CurrentSettings().popupWarnings);
    EXPECT_EQ(CurrentLink().ModelKey, "backup");
}

// Each case starts from COM2, so a rejected value shows that the port stays as it was instead of
// falling to a default.
TEST_F(LoadConfigTest, PortNamesMatchWithoutCaseAndOthersAreSaid)
{
    struct Case {
        const char* value;
        Port port;  // after starting from COM2
        const char* said;
    } cases[] = {
        {"com1", Port::Com(1), ""},
        {"Com3", Port::Com(3), ""},
        {"usb", Port::Usb(), ""},
        {"COM4", Port::Com(4), ""},
        {"nut", Port::Network(), ""},  // the network: no serial port
        {"COM5", Port::Com(2), "Communications Port \"COM5\" is not USB, COM1 to COM4 or NUT: the port stays COM2"},
        {"COM 1", Port::Com(2), "\"COM 1\""},
        {"", Port::Com(2), "Communications Port is not set: the port stays COM2"},
    };
    for (const Case& c : cases) {
        // The first load sets COM2 as the current port; the ASSERT stops the case if it did not.
        pf.setConfig("Communications Port", "COM2");
        LoadConfig();
        ASSERT_EQ(CurrentLink().port, Port::Com(2));
        said.clear();
        pf.setConfig("Communications Port", c.value);
        LoadConfig();
        EXPECT_EQ(CurrentLink().port, c.port) << c.value;
        if (*c.said) {
            ASSERT_EQ(said.size(), 1) << c.value;
            EXPECT_TRUE(said[0].contains(c.said)) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << c.value;
        }
    }
    // Rejected port names are only written to standard error; none raises a message box.
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// The device for a COM port comes from the [Ports] section, so a long by-id path must reach open
// unchanged.
TEST_F(LoadConfigTest, ALongPortPathIsUsedWholeAndATooLongOneOpensNothing)
{
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + QString(100, QLatin1Char('A')) + "-if00-port0";
    pf.setConfig("Communications Port", "COM1");
    // Maps COM1 to the long by-id path; the open below must get that path whole, at 2400 baud.
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", byId);
    LoadConfig();
    EXPECT_EQ(serial->opened, QStringList{byId + "@2400"});

    // Adds enough characters to pass the limit the message names, so the value is refused rather
    // than cut short.
    ini::Write(pf.file("Power.INI"), "Ports", "COM1", byId + QString(ini::kLongValue, QLatin1Char('B')));
    LoadConfig();
    // The fake records an empty device name, so the refused value was not passed on in part.
    EXPECT_EQ(serial->opened.last(), "@2400");  // no device, so the real port fails to open
    EXPECT_EQ(said.filter("COM1 is longer than 4096 characters").size(), 1);
}

// Walks one link through a serial port, a reload on another port, a rejected name and a switch to
// USB, checking each step.
TEST_F(LoadConfigTest, PortSelectionAndLineSpeed)
{
    // Maps COM2 to a chosen device path, so the open record shows that the mapping was used.
    pf.writeFile("Power.INI", "[Ports]\nCOM2=/dev/ttyUSB7\n");
    pf.setConfig("UPS Model", "BACKUP2");
    pf.setConfig("Communications Port", "COM2");
    LoadConfig();
    EXPECT_EQ(CurrentLink().port, Port::Com(2));
    EXPECT_EQ(PolledPath(), LinkPath::Serial);
    // The BACKUP2 model runs at 1200 baud.
    EXPECT_EQ(serial->opened, QStringList{"/dev/ttyUSB7@1200"});

    // Reloading closes and reopens; any other key runs at 2400 baud.
    pf.setConfig("UPS Model", "NOSUCH");
    pf.setConfig("Communications Port", "COM1");
    LoadConfig();
    // COM1 has no mapping in the file here, so its device is /dev/ttyS0.
    EXPECT_EQ(serial->opened.last(), "/dev/ttyS0@2400");
    // At least one close for each reload that reopened the port.
    EXPECT_GE(serial->closes, 2);

    // COM5 is not a port the monitor knows: the link stays as it was.
    pf.setConfig("Communications Port", "COM5");
    LoadConfig();
    // The rejected name leaves the link on the COM1 of the load before.
    EXPECT_EQ(CurrentLink().port, Port::Com(1));

    // Switching to USB leaves the serial port open but unused.
    const int opens = serial->opened.size();
    pf.setConfig("Communications Port", "USB");
    LoadConfig();
    EXPECT_EQ(CurrentLink().port, Port::Usb());
    EXPECT_EQ(PolledPath(), LinkPath::Usb);
    // No new open request was made when USB was chosen.
    EXPECT_EQ(serial->opened.size(), opens);
    EXPECT_TRUE(serial->isOpen());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// When the chosen serial port will not open, polling falls back to USB, while the settings keep
// the chosen port and show one message box with the reason.
TEST_F(LoadConfigTest, PortThatCannotOpenFallsBackToUsbWithTheMessage)
{
    // From here on every open fails, whatever the device path.
    serial->failOpen = true;
    pf.setConfig("Communications Port", "COM3");
    pf.setConfig("AC Fail", "2");
    // Maps COM3 to a path in the temporary folder that does not exist yet, so the first reason is
    // "no such device".
    ini::Write(pf.file("Power.INI"), "Ports", "COM3", pf.file("ttyUSB7"));
    LoadConfig();
    // Polled over USB, yet the settings still name the port and the link
    // knows it failed: it is not taken for a USB unit.
    EXPECT_EQ(CurrentLink().port, Port::Com(3));
    EXPECT_TRUE(SerialOpenFailed());
    EXPECT_EQ(PolledPath(), LinkPath::Usb);
    // The design's line, then the device and why in plain words.
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0], "Communications Port Error! \n" + pf.file("ttyUSB7") +
                               " (COM3): no such device: check that it is plugged in");
    // Settings other than the port are still loaded when the port fails.
    EXPECT_EQ(CurrentSettings().AcFailDelay, seconds(120));

    // Held by another program.
    pf.writeFile("ttyUSB7", "");
    QFile held(pf.file("ttyUSB7"));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    ui.boxes.clear();
    LoadConfig();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].endsWith(" (COM3): busy: another program holds it")) << ui.boxes[0].toStdString();
    held.close();
    // Root opens the file despite its permissions, so the permission case is only checked for
    // other users.
    if (::geteuid() != 0) {  // root opens anything
        QFile::setPermissions(pf.file("ttyUSB7"), QFileDevice::Permissions());
        ui.boxes.clear();
        LoadConfig();
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_TRUE(ui.boxes[0].endsWith("permission denied: add your user to the group dialout and log in again"))
            << ui.boxes[0].toStdString();
    }
    // Opened at the next load: polled there again.
    serial->failOpen = false;
    ui.boxes.clear();
    LoadConfig();
    EXPECT_FALSE(SerialOpenFailed());
    EXPECT_EQ(PolledPath(), LinkPath::Serial);
    EXPECT_TRUE(ui.boxes.isEmpty());
}
