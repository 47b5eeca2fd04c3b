// The HID exchange against a scripted bus.
#include "fakehid.h"

#include "usb/hidusb.h"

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

}  // namespace

TEST(HidUsb, NoDeviceGives255AndFalse)
{
    FakeHidScope fake;
    auto dat = Request("Q1\r");
    dat[5] = 77;
    EXPECT_FALSE(HidUsbWindow().ReadMydata(dat.data()));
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
    EXPECT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_TRUE(HidUsbWindow().DeviceDetected);
    ASSERT_EQ(bus.written.size(), 1u);
    EXPECT_EQ(Hex(bus.written[0]), "00 51 31 00 00 00 00 00 00");
    EXPECT_EQ(bus.opens, 2);  // foreign devices are never opened

    auto five = Request("S01R9");
    HidUsbWindow().ReadMydata(five.data());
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
        EXPECT_EQ(HidUsbWindow().ReadMydata(dat.data()), s.result) << s.sent << s.reply;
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
    ASSERT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char*>(dat.data()), 11)), "59 01 02 03 04 05 06 07 08 aa 00");

    next = QByteArray::fromHex("00 59 11 12 13");  // a 5-byte report
    dat = Request("Y\r");
    ASSERT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char*>(dat.data()), 9)), "59 11 12 13 04 05 06 07 08");

    // A fresh object on a 9-byte device: byte 8 is nothing a report wrote.
    UnloadHidUsb();
    fake.bus->dev("/dev/hidraw9").inLen = 9;
    next = QByteArray::fromHex("00 59 01 02 03 04 05 06 07");
    dat = Request("Y\r");
    dat[8] = 0x55;
    ASSERT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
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
    for (const Case& c : cases) {
        FakeHidScope fake;
        fake.bus->addUps();
        auto dat = Request("YY");
        ASSERT_TRUE(HidUsbWindow().ReadMydata(dat.data()));  // the link was good

        fake.bus->writeTimesOut = c.writeTimesOut;
        if (c.noAnswer)
            fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{}; };
        fake.bus->dev("/dev/hidraw9").inLen = c.inLen;
        fake.bus->dev("/dev/hidraw9").outLen = c.outLen;
        dat = Request("YY");
        EXPECT_FALSE(HidUsbWindow().ReadMydata(dat.data())) << c.name;
        EXPECT_EQ(dat[0], 255) << c.name;
        EXPECT_EQ(dat[1], 'Y') << c.name;
        EXPECT_EQ(HidUsbWindow().LastFirstByte, 255) << c.name;
        for (int t : fake.bus->timeouts)
            EXPECT_TRUE(t >= 0 && t <= 500) << c.name << " waits " << t;
    }
}

TEST(HidUsb, HeldInterfaceIsSearchedAgainOnlyAfterAFailure)
{
    FakeHidScope fake;
    auto& bus = *fake.bus;
    bus.addUps();
    for (int i = 0; i < 3; ++i) {
        auto dat = Request("Y\r");
        EXPECT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    }
    EXPECT_EQ(bus.enumerations, 1);

    bus.dev("/dev/hidraw9").present = false;  // unplugged
    auto dat = Request("Y\r");
    EXPECT_FALSE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(dat[0], 255);
    dat = Request("Y\r");
    EXPECT_FALSE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(bus.enumerations, 2);

    bus.dev("/dev/hidraw9").present = true;  // plugged back
    dat = Request("Y\r");
    EXPECT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(bus.enumerations, 3);

    // A report left over from before (late answer, unasked report) is not
    // taken for the answer to the next command.
    bus.waiting.push_back(QByteArray::fromHex("00 5a 5a 5a 5a 5a 5a 5a 5a"));
    dat = Request("Y\r");
    EXPECT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
    EXPECT_EQ(dat[0], 'Y');
}

TEST(HidUsb, UnloadReleasesAndStartsOver)
{
    FakeHidScope fake;
    fake.bus->addUps();
    auto dat = Request("Q\r");
    HidUsbWindow().ReadMydata(dat.data());
    EXPECT_EQ(HidUsbWindow().LastFirstByte, 'Q');
    UnloadHidUsb();
    EXPECT_FALSE(HidUsbLoaded());
    EXPECT_EQ(HidUsbWindow().LastFirstByte, 0);
    EXPECT_FALSE(HidUsbWindow().DeviceDetected);
    dat = Request("Q\r");
    EXPECT_TRUE(HidUsbWindow().ReadMydata(dat.data()));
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
    HidUsbWindow().ReadMydata(dat.data());
    ASSERT_EQ(ReadPort2(buf.data(), 47), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data())), "229.0\r\nOK");
    EXPECT_EQ(buf[47], 0);
    EXPECT_NE(ReadPort2(buf.data(), 47), 0);  // taken once

    fake.bus->dev("/dev/hidraw9").present = false;
    EXPECT_NE(ReadPort2(buf.data(), 47), 0);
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
