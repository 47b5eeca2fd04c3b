#include "config/loadconfig.h"
#include "link/status.h"
#include "platform/serialport.h"
#include "shell/shellui.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

struct FakeSerial : SerialLink {
    QStringList opened;  // "device@baud"
    int closes = 0;
    bool open_ = false;
    bool failOpen = false;
    bool open(const QString& device, qint32 baud) override
    {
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
    void clearInput() override {}
    bool write(const QByteArray&) override { return true; }
};

struct RecordingUi : ShellUi {
    QStringList boxes;
    void messageBox(const QString&, const QString& text, bool) override { boxes << text; }
};

struct LoadConfigTest : ::testing::Test {
    test::TempProgramFolder pf;
    FakeSerial* serial = new FakeSerial;
    RecordingUi ui;
    LoadConfigTest()
    {
        SetSerial(std::unique_ptr<SerialLink>(serial));
        SetUi(&ui);
    }
};

}  // namespace

TEST(MinutesToSeconds, RoundsHalvesToEvenAndTreatsTextAsZero)
{
    struct Case {
        const char* in;
        int32_t out;
    } cases[] = {{"1.5", 90}, {"0.5", 30}, {"2", 120}, {"0", 0}, {"", 0}, {"abc", 0}, {" 3 ", 180},
                 {"0.0125", 1},  // 0.75 s rounds up
                 {"0.00833333", 0}, {"-1", -60}, {"1e30", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MinutesToSeconds(c.in), c.out) << c.in;
    // Halves go to the even neighbour: 0.5 s -> 0, 1.5 s -> 2, 2.5 s -> 2.
    EXPECT_EQ(MinutesToSeconds(QString::number(0.5 / 60.0, 'g', 17)), 0);
    EXPECT_EQ(MinutesToSeconds("0.025"), 2);  // 1.5 s (single precision)
}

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
    EXPECT_EQ(UpsStatus.LowBattDelay, 90);
    EXPECT_EQ(UpsStatus.WarnInterval, 30);
    EXPECT_EQ(UpsStatus.AcFailDelay, 600);
    EXPECT_EQ(UpsStatus.RecordInterval, 480);
    EXPECT_EQ(LanguageCode, "E");
    EXPECT_TRUE(PopupWarnings);
    EXPECT_EQ(UpsStatus.ModelKey, "Smart-UPS");
    EXPECT_EQ(UpsStatus.EmailEnabled, kTrue);
    EXPECT_EQ(UpsStatus.PortNumber, 0);
    EXPECT_TRUE(serial->opened.isEmpty());
}

TEST_F(LoadConfigTest, MissingFileGivesDefaultsAndHandEditedValuesCountAsZero)
{
    LoadConfig();
    EXPECT_EQ(UpsStatus.LowBattDelay, 0);
    EXPECT_EQ(UpsStatus.RecordInterval, 0);
    EXPECT_EQ(LanguageCode, "C");
    EXPECT_FALSE(PopupWarnings);
    EXPECT_EQ(UpsStatus.ModelKey, "0");
    EXPECT_EQ(UpsStatus.EmailEnabled, kFalse);

    pf.setConfig("Language", "english");
    pf.setConfig("Record UPS Data", "2 Min");  // shorter than 8 characters
    pf.setConfig("AC Fail", "ten");
    pf.setConfig("MessageEnable", "yes");
    pf.setConfig("UPS Model", "backup");
    LoadConfig();
    EXPECT_EQ(LanguageCode, "C");
    EXPECT_EQ(UpsStatus.RecordInterval, 0);
    EXPECT_EQ(UpsStatus.AcFailDelay, 0);
    EXPECT_FALSE(PopupWarnings);
    EXPECT_EQ(UpsStatus.ModelKey, "backup");  // kept as it stands
}

TEST_F(LoadConfigTest, PortSelectionAndLineSpeed)
{
    pf.writeFile("Power.INI", "[Ports]\nCOM2=/dev/ttyUSB7\n");
    pf.setConfig("UPS Model", "BACKUP2");
    pf.setConfig("Communications Port", "COM2");
    LoadConfig();
    EXPECT_EQ(UpsStatus.PortNumber, 2);
    EXPECT_EQ(serial->opened, QStringList{"/dev/ttyUSB7@1200"});

    // Reloading closes and reopens; any other key runs at 2400 baud.
    pf.setConfig("UPS Model", "NOSUCH");
    pf.setConfig("Communications Port", "COM1");
    LoadConfig();
    EXPECT_EQ(serial->opened.last(), "/dev/ttyS0@2400");
    EXPECT_GE(serial->closes, 2);

    // COM5 is not a port the monitor knows: the link stays as it was.
    pf.setConfig("Communications Port", "COM5");
    LoadConfig();
    EXPECT_EQ(UpsStatus.PortNumber, 1);

    // Switching to USB leaves the serial port open but unused.
    const int opens = serial->opened.size();
    pf.setConfig("Communications Port", "USB");
    LoadConfig();
    EXPECT_EQ(UpsStatus.PortNumber, 0);
    EXPECT_EQ(serial->opened.size(), opens);
    EXPECT_TRUE(serial->isOpen());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(LoadConfigTest, PortThatCannotOpenFallsBackToUsbWithTheMessage)
{
    serial->failOpen = true;
    pf.setConfig("Communications Port", "COM3");
    pf.setConfig("AC Fail", "2");
    LoadConfig();
    EXPECT_EQ(UpsStatus.PortNumber, 0);
    EXPECT_EQ(ui.boxes, QStringList{"Communications Port Error! "});
    EXPECT_EQ(UpsStatus.AcFailDelay, 120);
}
