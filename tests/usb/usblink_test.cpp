// The USB branches of the link: request building, UsbRx staging, the read
// into RxBytes, long commands and the "SMART UPS" read.
#include "fakehid.h"
#include "support/settingsaid.h"

#include "link/settings.h"
#include "link/status.h"
#include "link/usblink.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;
using ups::test::FakeHidScope;

namespace {

// A UPS that answers "Y" with the frame 01..07 and anything else with its
// echo and 'x's.
std::vector<QByteArray> FrameUps(const QByteArray& w)
{
    // Byte 0 of each written report comes before the two request bytes (the checks below read
    // mid(1, 2)), so w[1] is the query's first character. A "Y" gets 0x59 after the reply's own
    // leading zero, then the seven frame bytes 01 to 07.
    if (w[1] == 'Y')
        return {QByteArray::fromHex("00 59 01 02 03 04 05 06 07")};
    return {test::EchoReport(w, 9)};
}

// Every test gets its own temporary program folder and fake bus. A test that needs another key or
// responder sets it after SetUp, and that replaces these defaults.
struct UsbLinkTest : ::testing::Test {
    test::TempProgramFolder pf;
    FakeHidScope fake;
    void SetUp() override
    {
        fake.bus->addUps();
        fake.bus->respond = FrameUps;
        ups::test::SetPort(Port::Usb());
        ups::test::SetModelKey(QStringLiteral("VESPERA"));
    }
    // Gives the two request bytes of the i-th report written as spaced hex, for example "59 0d".
    // at() throws if fewer than i + 1 reports were written.
    QByteArray sentBytes(size_t i) const { return fake.bus->written.at(i).mid(1, 2).toHex(' '); }
};

}  // namespace

TEST_F(UsbLinkTest, RequestCarriesHashAsCrAndCrAfterTheText)
{
    struct Case {
        const char* key;
        const char* text;
        const char* wire;  // the two bytes in the report
    } cases[] = {
        {"VESPERA", "Y", "59 0d"},   {"SMART UPS", "Y", "59 00"},  // no carriage return for this key
        {"Smart-UPS", "Y", "59 0d"}, {"ON LINE", "#A", "0d 41"},  {"SMART UPS", "#", "0d 00"},
    };
    // Report i is checked against case i, so each SendToUpsUsb call must write exactly one report.
    // "#" goes out as 0x0d ("#A" becomes "0d 41"), and "SMART UPS" puts 00 where the other keys
    // put the 0d terminator.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ups::test::SetModelKey(QString::fromLatin1(cases[i].key));
        SendToUpsUsb(QString::fromLatin1(cases[i].text));
        EXPECT_EQ(sentBytes(i), cases[i].wire) << cases[i].key << " " << cases[i].text;
    }
}

TEST_F(UsbLinkTest, PollReplyIsStagedAndReadAsAFrame)
{
    // With CommandSent false the send counts as a poll, so its reply is staged in UsbRx. Queued
    // commands leave UsbRx as it was (see the long-command test).
    Ups().io.CommandSent = false;
    ASSERT_TRUE(SendToUpsUsb("Y"));
    EXPECT_TRUE(Ups().io.ReadPending);
    EXPECT_TRUE(Ups().io.GotReply);
    // A staged reply puts 100 in slot 0, the frame in slots 1 to 7 and the echoed query in slot
    // 10. A failed exchange leaves slot 0 at 0 (next test).
    EXPECT_EQ(Ups().io.UsbRx[0], 100);
    EXPECT_EQ(Ups().io.UsbRx[1], 1);
    EXPECT_EQ(Ups().io.UsbRx[7], 7);
    EXPECT_EQ(Ups().io.UsbRx[10], 'Y');

    // Filling RxBytes with 0xEE shows that the read writes every position checked below: seven
    // frame bytes, a carriage return (13) at index 7 and zeros through index 12.
    Ups().io.RxBytes.fill(0xEE);
    const std::optional<QString> text = ReadFromUpsUsb();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 13);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Ups().io.RxBytes[i], i + 1);
    EXPECT_EQ(Ups().io.RxBytes[7], 13);
    for (int i = 8; i <= 12; ++i)
        EXPECT_EQ(Ups().io.RxBytes[i], 0) << i;
    for (uint8_t b : Ups().io.UsbRx)
        EXPECT_EQ(b, 0);  // taken once
    EXPECT_FALSE(ReadFromUpsUsb());
}

TEST_F(UsbLinkTest, FailedOrForeignExchangeReadsAsFailure)
{
    // Wrong echo: bytes came, but the exchange failed.
    fake.bus->respond = [](const QByteArray&) { return std::vector<QByteArray>{QByteArray::fromHex("00 51 01 02")}; };
    SendToUpsUsb("Y");
    // The echo is 'Q' (0x51) where 'Y' was sent, so nothing is staged and neither flag is set.
    EXPECT_EQ(Ups().io.UsbRx[0], 0);
    EXPECT_FALSE(Ups().io.ReadPending);
    EXPECT_FALSE(Ups().io.GotReply);
    // RxBytes[7] is preset to 13 so the next check shows that a failed read clears it and does not
    // leave a stale terminator.
    Ups().io.RxBytes[7] = 13;
    EXPECT_FALSE(ReadFromUpsUsb());
    EXPECT_EQ(Ups().io.RxBytes[7], 0);

    // No device at all.
    fake.bus->devices.clear();
    // The device list was emptied first, so the next send finds no device. Slot 10 then holds 255
    // where an echo would be.
    UnloadHidUsb();
    SendToUpsUsb("Y");
    EXPECT_EQ(Ups().io.UsbRx[0], 0);
    EXPECT_EQ(Ups().io.UsbRx[10], 255);
    EXPECT_FALSE(ReadFromUpsUsb());
}

TEST_F(UsbLinkTest, EchoOtherThanYIsNoFrameButAnsweredQueriesPass)
{
    fake.bus->respond = [](const QByteArray& w) { return std::vector<QByteArray>{test::EchoReport(w, 9, 'A')}; };
    // This marks a queued "J" command; the next line checks that its reply is still staged.
    Ups().io.SentCommand = QStringLiteral("J");
    Ups().io.CommandSent = true;
    SendToUpsUsb("J");
    EXPECT_EQ(Ups().io.UsbRx[0], 100);  // "J" replies are staged although queued
    const std::optional<QString> text = ReadFromUpsUsb();
    ASSERT_TRUE(text);
    // The seven filler bytes come through as text. RxBytes[7] stays 0 here, while the "Y" frame
    // gets 13 there.
    EXPECT_EQ(text->left(7), "AAAAAAA");
    EXPECT_EQ(Ups().io.RxBytes[7], 0);

    Ups().io.SentCommand.clear();
    Ups().io.CommandSent = false;
    // A plain "Q1" poll whose echo is not 'Y' reads as no text.
    SendToUpsUsb("Q1");
    EXPECT_FALSE(ReadFromUpsUsb());
}

TEST_F(UsbLinkTest, LongCommandsReachTheDeviceWholeInTwoBytePieces)
{
    struct Case {
        const char* key;
        const char* command;
        const char* received;  // every report's two bytes, one after another
    } cases[] = {
        {"BACKUP", "S01R9999", "S01R9999\r"}, {"BACKUP", "S.5R9999", "S.5R9999\r"},
        {"ON LINE", "S10#S10", "S10\rS10\r"}, {"BACKUP", "T05", "T05\r"},
        {"SMART UPS", "S01R99", "S01R99"},  // no carriage return for this key
    };
    for (const Case& c : cases) {
        fake.bus->written.clear();
        ups::test::SetModelKey(QString::fromLatin1(c.key));
        // The 42 in slot 3 is a marker, checked after the loop to show that sending in pieces
        // never writes to UsbRx.
        Ups().io.UsbRx.fill(0);
        Ups().io.UsbRx[3] = 42;
        Ups().io.CommandSent = true;
        Ups().io.SentCommand = QString::fromLatin1(c.command);
        Ups().io.PendingCommand = QString::fromLatin1(c.command);
        // One piece a cycle; the cycle empties the slot once the last has gone.
        int cycles = 0;
        // Each call sends one two-byte piece and returns true only once the last piece is out.
        // "S01R9999\r" is 9 bytes, which makes five pieces, the last padded with a zero that the
        // chop below drops. The cap of 10 makes a send that never finishes fail the comparison
        // instead of hanging.
        while (!SendToUpsUsb(Ups().io.PendingCommand) && cycles < 10) {
            ++cycles;
            EXPECT_FALSE(Ups().io.ReadPending);
        }
        // Outside a poll cycle nothing empties the slot, so the test clears it before the next
        // case.
        Ups().io.PendingCommand.clear();
        QByteArray received;
        for (const QByteArray& report : fake.bus->written)
            received += report.mid(1, 2);
        while (received.endsWith('\0'))
            received.chop(1);
        EXPECT_EQ(received, QByteArray(c.received)) << c.key << " " << c.command;
        EXPECT_EQ(Ups().io.UsbRx[3], 42) << c.key;  // untouched by queued commands
    }
}

TEST_F(UsbLinkTest, TextTooLongForARequestIsDropped)
{
    Ups().io.CommandSent = true;
    Ups().io.ReadPending = true;
    // At 11 characters the text is dropped: PendingCommand is emptied, ReadPending is cleared and
    // no report is written.
    Ups().io.PendingCommand = QStringLiteral("S123R999999");  // 11 characters
    EXPECT_FALSE(SendToUpsUsb(Ups().io.PendingCommand));
    EXPECT_TRUE(Ups().io.PendingCommand.isEmpty());
    EXPECT_FALSE(Ups().io.ReadPending);
    EXPECT_TRUE(fake.bus->written.empty());
}

TEST_F(UsbLinkTest, SmartReadDropsAlertsAndControlBytes)
{
    ups::test::SetModelKey(QStringLiteral("SMART UPS"));
    EXPECT_EQ(ReadSmartUsb(), "");  // nothing exchanged yet

    // The explicit lengths keep each report's leading zero byte, where a C string would end.
    fake.bus->respond = [](const QByteArray&) {
        return std::vector<QByteArray>{QByteArray("\0"
                                                  "!230.0\r",
                                                  8),
                                       QByteArray("\0"
                                                  "$\n",
                                                  3)};
    };
    SendToUpsUsb("L");
    // The flag is reset after the exchange, so the next check shows that the read itself sets it.
    Ups().io.SmartAlert = false;
    // Only "230.0" survives. The '!' and '$' are dropped and raise SmartAlert, and the CR and LF
    // are dropped as well.
    EXPECT_EQ(ReadSmartUsb(), "230.0");
    EXPECT_TRUE(Ups().io.SmartAlert);
}
