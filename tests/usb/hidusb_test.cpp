// The HID exchange against a scripted bus.
#include "fakehid.h"

#include "usb/hidusb.h"

#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;
using ups::test::EchoReport;
using ups::test::FakeHidScope;

namespace {

std::array<uint8_t, 11> Request(const char* text)
{
    std::array<uint8_t, 11> r{};
    for (int i = 0; text[i] && i < 11; ++i)
        r[i] = static_cast<uint8_t>(text[i]);
    return r;
}

QByteArray Hex(const QByteArray& b) { return b.toHex(' '); }

// One report completes a reply here, as for the frame families.
constexpr UsbReplyEnd kOneReport{0, 1, true};

bool Exchange(std::array<uint8_t, 11>& dat, int sendLength = 2, UsbReplyEnd end = kOneReport)
{
    HidUsb& h = HidUsbWindow();
    h.Begin(dat.data(), sendLength, end);
    EXPECT_TRUE(test::RunExchange(h));
    return h.Outcome(dat.data());
}

}  // namespace

TEST(HidUsb, NoDeviceGives255AndFalse)
{
    FakeHidScope fake;
    auto dat = Request("Q1\r");
    dat[5] = 77;
    EXPECT_FALSE(Exchange(dat));
    EXPECT_EQ(dat[0], 255);
    EXPECT_EQ(dat[1], '1');  // the rest is left alone
    EXPECT_EQ(dat[5], 77);
    EXPECT_FALSE(HidUsbWindow().DeviceDetected);
    EXPECT_EQ(HidUsbWindow().LastFirstByte, 255);
}

TEST(HidUsb, DecoysAreSkippedAndOnlyTwoBytesTravel)
{
    FakeHidScope fake;
    auto& bus = *fake.bus;
    bus.devices.push_back({"/dev/hidraw0", 0x046d, 0xc31c, false});               // keyboard, will not open
    bus.devices.push_back({"/dev/hidraw1", kUpsVendorId, 0x5200});                // same vendor, other product
    bus.devices.push_back({"/dev/hidraw2", kUpsVendorId, kUpsProductId, false});  // UPS ids, taken
    bus.addUps("/dev/hidraw3");

    auto dat = Request("Q1\r");
    EXPECT_TRUE(Exchange(dat));
    EXPECT_TRUE(HidUsbWindow().DeviceDetected);
    ASSERT_EQ(bus.written.size(), 1u);
    EXPECT_EQ(Hex(bus.written[0]), "00 51 31 00 00 00 00 00 00");
    EXPECT_EQ(bus.opens, 2);  // foreign devices are never opened

    auto five = Request("S01R9");
    Exchange(five);
    EXPECT_EQ(Hex(bus.written[1]), "00 53 30 00 00 00 00 00 00");
}

TEST(HidUsb, EchoRule)
{
    FakeHidScope fake;
    fake.bus->addUps();
    char replyFirst = 0;
    fake.bus->respond = [&](const QByteArray& w) {
        QByteArray r = EchoReport(w, 9, 'd');
        r[1] = replyFirst;
        return std::vector<QByteArray>{r};
    };
    struct Step {
        char sent;
        char reply;
        bool result;
    } steps[] = {
        {'Y', 'Y', true},   // echo of the command
        {'Y', 'Z', false},  // neither the command nor the last answer
        {'Y', 'Z', true},   // the same answer twice
        {'T', 'Z', true},   // still the last answer
        {'T', 'Q', false}, {'Q', 'Q', true},
    };
    for (const Step& s : steps) {
        replyFirst = s.reply;
        auto dat = Request("..");
        dat[0] = static_cast<uint8_t>(s.sent);
        EXPECT_EQ(Exchange(dat), s.result) << s.sent << s.reply;
        EXPECT_EQ(dat[0], static_cast<uint8_t>(s.reply));  // bytes come back either way
        EXPECT_EQ(dat[1], 'd');
        EXPECT_EQ(HidUsbWindow().LastFirstByte, static_cast<uint8_t>(s.reply));
    }
}

TEST(HidUsb, ShortReportsKeepTheEarlierBytes)
{
    FakeHidScope fake;
    fake.bus->addUps();
    fake.bus->dev("/dev/hidraw9").inLen = 11;
    QByteArray next = QByteArray::fromHex("00 59 01 02 03 04 05 06 07 08 09");
    fake.bus->respond = [&](const QByteArray&) { return std::vector<QByteArray>{next}; };

    auto dat = Request("Y\r");
    dat[9] = 0xAA;
    ASSERT_TRUE(Exchange(dat));
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char*>(dat.data()), 11)), "59 01 02 03 04 05 06 07 08 aa 00");

    next = QByteArray::fromHex("00 59 11 12 13");  // a 5-byte report
    dat = Request("Y\r");
    ASSERT_TRUE(Exchange(dat));
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char*>(dat.data()), 9)), "59 11 12 13 04 05 06 07 08");

    // A fresh object on a 9-byte device: byte 8 is nothing a report wrote.
    UnloadHidUsb();
    fake.bus->dev("/dev/hidraw9").inLen = 9;
    next = QByteArray::fromHex("00 59 01 02 03 04 05 06 07");
    dat = Request("Y\r");
    dat[8] = 0x55;
    ASSERT_TRUE(Exchange(dat));
    EXPECT_EQ(dat[7], 0x07);
    EXPECT_EQ(dat[8], 0x00);
}

TEST(HidUsb, SilentOrOversizedDeviceFailsLikeAMissingOne)
{
    struct Case {
        const char* name;
        bool writeTimesOut;
        bool noAnswer;
        int inLen;
        int outLen;
    } cases[] = {
        {"write time-out", true, false, 9, 9},
        {"read time-out", false, true, 9, 9},
        {"output report over 9", false, false, 9, 10},
        {"input report over 11", false, false, 12, 9},
    };
    const test::FrozenClock frozen;
    for (const Case& c : cases) {
        FakeHidScope fake;
        fake.bus->addUps();
        auto dat = Request("YY");
        ASSERT_TRUE(Exchange(dat));  // the link was good

        fake.bus->writeTimesOut = c.writeTimesOut;
        if (c.noAnswer)
            fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{}; };
        fake.bus->dev("/dev/hidraw9").inLen = c.inLen;
        fake.bus->dev("/dev/hidraw9").outLen = c.outLen;
        dat = Request("YY");
        EXPECT_FALSE(Exchange(dat)) << c.name;
        EXPECT_EQ(dat[0], 255) << c.name;
        EXPECT_EQ(dat[1], 'Y') << c.name;
        EXPECT_EQ(HidUsbWindow().LastFirstByte, 255) << c.name;
        for (int t : fake.bus->timeouts)
            EXPECT_EQ(t, 0) << c.name << ": a read waits";
    }
}

TEST(HidUsb, HeldInterfaceIsSearchedAgainOnlyAfterAFailure)
{
    FakeHidScope fake;
    auto& bus = *fake.bus;
    bus.addUps();
    for (int i = 0; i < 3; ++i) {
        auto dat = Request("Y\r");
        EXPECT_TRUE(Exchange(dat));
    }
    EXPECT_EQ(bus.enumerations, 1);

    bus.dev("/dev/hidraw9").present = false;  // unplugged
    auto dat = Request("Y\r");
    EXPECT_FALSE(Exchange(dat));
    EXPECT_EQ(dat[0], 255);
    dat = Request("Y\r");
    EXPECT_FALSE(Exchange(dat));
    EXPECT_EQ(bus.enumerations, 2);

    bus.dev("/dev/hidraw9").present = true;  // plugged back
    dat = Request("Y\r");
    EXPECT_TRUE(Exchange(dat));
    EXPECT_EQ(bus.enumerations, 3);

    // A report left over from before (late answer, unasked report) is not
    // taken for the answer to the next command.
    bus.waiting.push_back(QByteArray::fromHex("00 5a 5a 5a 5a 5a 5a 5a 5a"));
    dat = Request("Y\r");
    EXPECT_TRUE(Exchange(dat));
    EXPECT_EQ(dat[0], 'Y');
}

TEST(HidUsb, UnloadReleasesAndStartsOver)
{
    FakeHidScope fake;
    fake.bus->addUps();
    auto dat = Request("Q\r");
    Exchange(dat);
    EXPECT_EQ(HidUsbWindow().LastFirstByte, 'Q');
    UnloadHidUsb();
    EXPECT_FALSE(HidUsbLoaded());
    EXPECT_EQ(HidUsbWindow().LastFirstByte, 0);
    EXPECT_FALSE(HidUsbWindow().DeviceDetected);
    dat = Request("Q\r");
    EXPECT_TRUE(Exchange(dat));
    EXPECT_EQ(fake.bus->enumerations, 2);
}

TEST(HidUsb, ReadPort2HandsBackTheAnswer)
{
    FakeHidScope fake;
    std::array<uint8_t, 48> buf{};
    buf.fill(0xEE);
    EXPECT_NE(ReadPort2(buf.data(), 47), 0);  // no device
    EXPECT_EQ(buf[47], 0);

    fake.bus->addUps();
    fake.bus->respond = [](const QByteArray&) {
        return std::vector<QByteArray>{QByteArray("\0"
                                                  "229.0\r\n",
                                                  8),
                                       QByteArray("\0"
                                                  "OK",
                                                  3)};
    };
    auto dat = Request("L");
    Exchange(dat);
    ASSERT_EQ(ReadPort2(buf.data(), 47), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data())), "229.0\r\nOK");
    EXPECT_EQ(buf[47], 0);
    EXPECT_NE(ReadPort2(buf.data(), 47), 0);  // taken once

    fake.bus->dev("/dev/hidraw9").present = false;
    EXPECT_NE(ReadPort2(buf.data(), 47), 0);
}

// A status line comes as a unit sends it, 8 data bytes a report after the
// report id, and is read report by report until its carriage return; no read
// ever waits on the device.
TEST(HidUsb, LineReplyIsReadOverSuccessiveReports)
{
    const test::FrozenClock frozen;
    const QByteArray line = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";
    constexpr UsbReplyEnd kLine{'\r', 0, false};
    struct Case {
        const char* name;
        int lost;  // the report that never comes; -1 none
        char pad;
        bool whole;
        QByteArray reply;
    } cases[] = {
        {"all six reports", -1, '\0', true, line},
        {"padded after the carriage return", -1, 'z', true, line},
        {"a middle report lost", 2, '\0', true, line.left(16) + line.mid(24)},
        {"the last report lost", 5, '\0', false, {}},
    };
    for (const Case& c : cases) {
        FakeHidScope fake;
        fake.bus->addUps();
        fake.bus->respond = [&](const QByteArray&) {
            auto reports = test::SplitReports(line, c.pad);
            if (c.lost >= 0)
                reports.erase(reports.begin() + c.lost);
            return reports;
        };
        auto dat = Request("Q1\r");
        EXPECT_EQ(Exchange(dat, 2, kLine), c.whole) << c.name;
        EXPECT_EQ(HidUsbWindow().Reply(), c.reply) << c.name;
        EXPECT_EQ(Hex(fake.bus->written.at(0)), "00 51 31 00 00 00 00 00 00") << c.name;
        EXPECT_EQ(dat[0], c.whole ? '(' : 255) << c.name;
        for (int t : fake.bus->timeouts)
            EXPECT_EQ(t, 0) << c.name << ": a read waits";
    }
}

// A reply that keeps coming without its end is given up after a second.
TEST(HidUsb, WholeReplyIsBounded)
{
    const test::FrozenClock frozen;
    FakeHidScope fake;
    fake.bus->addUps();
    fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{}; };
    auto dat = Request("Q1\r");
    HidUsb& h = HidUsbWindow();
    h.Begin(dat.data(), 2, {'\r', 0, false});
    int steps = 0;
    while (h.Busy() && steps < 1000) {
        // A report without the end every 100 ms: no read times out.
        fake.bus->waiting.push_back(QByteArray("\0abcdefgh", 9));
        clock::advanceMs(100);
        h.Advance();
        ++steps;
    }
    EXPECT_FALSE(h.Busy());
    EXPECT_EQ(steps, kHidReplyTimeoutMs / 100);
    EXPECT_FALSE(h.Outcome(dat.data()));
}

TEST(HidUsb, LongerRequestGoesOutTwoBytesAReportBeforeTheReply)
{
    FakeHidScope fake;
    fake.bus->addUps();
    fake.bus->respond = [](const QByteArray& w) {
        // Only the piece that ends the query is answered.
        return w.contains('\r') ? test::SplitReports("(OK\r") : std::vector<QByteArray>{};
    };
    auto dat = Request("QPI\r");
    EXPECT_TRUE(Exchange(dat, 4, {'\r', 0, false}));
    ASSERT_EQ(fake.bus->written.size(), 2u);
    EXPECT_EQ(Hex(fake.bus->written[0]), "00 51 50 00 00 00 00 00 00");
    EXPECT_EQ(Hex(fake.bus->written[1]), "00 49 0d 00 00 00 00 00 00");
    EXPECT_EQ(HidUsbWindow().Reply(), "(OK\r");
}

TEST(UsbIds, ParsedFromText)
{
    struct Case {
        const char* text;
        QList<UsbId> ids;
        QStringList bad;
    } cases[] = {
        {"", {}, {}},
        {"0665:5161", {{0x0665, 0x5161}}, {}},
        {" 0665:5161 ,fffe:1,0665:5161", {{0x0665, 0x5161}, {0xfffe, 0x0001}}, {}},
        {"0665-5161,x:1,12345:1,0665:,:5161,,06 65:5161",
         {},
         {"0665-5161", "x:1", "12345:1", "0665:", ":5161", "06 65:5161"}},
    };
    for (const Case& c : cases) {
        QStringList bad;
        EXPECT_EQ(ParseUsbIds(QString::fromLatin1(c.text), &bad), c.ids) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
    }
}

// [Ports] USB= adds units to look for; the device list shows every one that
// is plugged in with its maker and product; a bad entry is said once.
TEST(UsbIds, ConfiguredUnitsAreFoundAndListed)
{
    test::TempProgramFolder pf;
    QStringList said;
    trouble::CaptureTo(&said);
    FakeHidScope fake;
    auto& bus = *fake.bus;
    bus.devices.push_back({"/dev/hidraw0", 0x046d, 0xc31c, true, true, 9, 9, "Logi", "Mouse"});
    bus.devices.push_back({"/dev/hidraw1", 0x0665, 0x5161, true, true, 9, 9, "  Maker ", "UPS  Unit"});
    bus.devices.push_back({"/dev/hidraw2", kUpsVendorId, kUpsProductId, true, true, 9, 9, "", ""});

    auto dat = Request("Q1\r");
    EXPECT_TRUE(Exchange(dat));
    EXPECT_EQ(bus.opens, 1);  // the unit of the built-in identifier; hidraw1 is not looked for yet
    EXPECT_EQ(ListUsbUnits().size(), 1);

    ini::Write(AppPath(QStringLiteral("\\Power.INI")), QStringLiteral("Ports"), QStringLiteral("USB"),
               QStringLiteral("0665:5161, bad"));
    UnloadHidUsb();
    bus.devices[2].present = false;
    EXPECT_TRUE(Exchange(dat));
    const QList<UsbUnit> units = ListUsbUnits();
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units[0].path, "/dev/hidraw1");
    EXPECT_EQ(units[0].description, "Maker UPS Unit");
    bus.devices[2].present = true;
    EXPECT_EQ(ListUsbUnits().size(), 2);

    trouble::CaptureTo(nullptr);
    EXPECT_EQ(said.filter(QStringLiteral("\"bad\"")).size(), 1) << said.join('\n').toStdString();
}

TEST(ReportDescriptor, LengthsCountTheIdByte)
{
    // Vendor page, 8 bytes in and 8 bytes out, no report ids.
    const uint8_t plain[] = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08,
                             0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xc0};
    ReportLengths r = ParseReportDescriptor(plain, sizeof plain);
    EXPECT_TRUE(r.valid);
    EXPECT_FALSE(r.numbered);
    EXPECT_EQ(r.input, 9);
    EXPECT_EQ(r.output, 9);

    // Two numbered input reports of 3 and 12 bytes, one of them from pushed
    // state; output 4 bytes.
    const uint8_t numbered[] = {0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02, 0xa4, 0x85,
                                0x02, 0x95, 0x0c, 0x81, 0x02, 0xb4, 0x95, 0x04, 0x91, 0x02};
    r = ParseReportDescriptor(numbered, sizeof numbered);
    EXPECT_TRUE(r.numbered);
    EXPECT_EQ(r.input, 13);
    EXPECT_EQ(r.output, 5);

    const uint8_t cut[] = {0x75, 0x08, 0x96, 0x08};  // item runs past the end
    EXPECT_FALSE(ParseReportDescriptor(cut, sizeof cut).valid);
}
