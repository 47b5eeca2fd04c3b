/*
 * Checks decoding without the poll cycle. Each test resets the folder objects and puts a reply in
 * Ups().io.RxBytes or passes it as text. It then calls a decoder or a family's accepts and decode,
 * and compares the readings and flags left in Ups(). Golden tables list replies per family
 * together with what each must leave behind. checkGolden first fills the readings with kStale, so
 * a field a decoder skips, or any field after a refused reply, shows its stale value. Frame
 * decoders read RxBytes and are given an empty string; status lines, numbers and identities are
 * parsed from text.
 */
#include "flagletters.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/status.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <array>

using namespace ups;

namespace {

using Decoder = void (*)(const QString&);

// Clears RxBytes, copies the seven frame bytes and puts a carriage return at index 7, giving the
// frame the frame decoders read.
void frame(std::array<uint8_t, 7> b)
{
    Ups().io.RxBytes.fill(0);
    std::copy(b.begin(), b.end(), Ups().io.RxBytes.begin());
    Ups().io.RxBytes[7] = 13;
}

// Golden replies: the bytes as the serial link delivers them, whether the
// family takes them, and what they leave behind. Readings are in, out, load,
// frequency, battery volts, charge and temperature; flags by their letters
// (flagletters.h). A refused reply leaves everything as it was: kStale and
// "U".
using Readings = std::array<float, 7>;
// Distinct values, 111 to 117 in reading order, so each field left untouched can be told from any
// other.
constexpr Readings kStale{111, 112, 113, 114, 115, 116, 117};

// One golden row. The defaults describe a reply that changes nothing: stale readings and "U",
// matching the UtilityOk that checkGolden sets before decoding.
struct Golden {
    const char* what;
    QByteArray reply;
    bool accepted;
    Readings readings = kStale;
    const char* flags = "U";
};

// Each int is narrowed to a char, so values above 127 become the bytes the serial link would
// deliver.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

// Fresh folder objects per row, stale readings and UtilityOk set. At most RxBytes.size() bytes of
// the reply are copied, so 20 bytes of noise are cut short. Then the family's accepts and decode
// run. A refused reply must leave PollCount at 0 and an accepted one must raise it to 1.
void checkGolden(const char* key, const Golden& g)
{
    using R = UpsStatusRec;
    // Member pointers in the same order as Readings and kStale, so index i pairs a field with its
    // expected value.
    constexpr float R::*fields[] = {&R::InVolt,   &R::OutVolt,    &R::LoadPct,    &R::Frequency,
                                    &R::BattVolt, &R::BattCharge, &R::Temperature};
    const std::string where = std::string(key) + ": " + g.what;
    const auto fresh = test::MakeFolderObjects();
    for (std::size_t i = 0; i < kStale.size(); ++i)
        Ups().status.*fields[i] = kStale[i];
    Ups().flags.UtilityOk = kTrue;  // as start-up leaves it
    Ups().io.RxBytes.fill(0);
    std::copy_n(g.reply.begin(), std::min<qsizetype>(g.reply.size(), Ups().io.RxBytes.size()),
                Ups().io.RxBytes.begin());

    const FamilyInfo& fam = FamilyOf(key);
    // Latin-1 maps each byte to exactly one character, 0xff included, so lengths match the raw
    // reply.
    const QString text = QString::fromLatin1(g.reply);
    const bool accepted = fam.accepts(text);
    // A wrong verdict is reported once, and decoding does not run on a reply the family refused.
    if (accepted != g.accepted) {
        ADD_FAILURE() << where << (accepted ? ": taken" : ": refused");
        return;
    }
    if (accepted)
        fam.decode(text);

    for (std::size_t i = 0; i < kStale.size(); ++i)
        EXPECT_FLOAT_EQ(Ups().status.*fields[i], g.readings[i]) << where << ", reading " << i;
    test::ExpectFlags(g.flags, where);
    EXPECT_EQ(Ups().flags.CommOk, vb(g.accepted)) << where;
    EXPECT_EQ(Ups().cycle.PollCount, g.accepted ? 1 : 0) << where;
}

// Noise that no frame family takes: a frame is told only by the carriage
// return that closes its eighth byte.
const Golden kFrameNoise[] = {
    {"no closing carriage return", bytes({0x00, 154, 154, 100, 25, 97, 50, 10}), false},
    {"a byte short", bytes({0x00, 154, 154, 100, 25, 97, 13}), false},
    {"a byte of noise in front", bytes({0x55, 0x00, 154, 154, 100, 25, 97, 50, 13}), false},
    {"line noise", QByteArray(20, '\xff'), false},
    {"a status line", "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r", false},
};

// Every frame key must decode its own rows and refuse each shared noise row, a valid status line
// among them.
template <std::size_t N>
void checkFrames(const char* key, const Golden (&rows)[N])
{
    for (const Golden& g : rows)
        checkGolden(key, g);
    for (const Golden& g : kFrameNoise)
        checkGolden(key, g);
}

// One decoder, the seven frame bytes, the single reading to inspect and its expected value.
struct FrameCase {
    const char* what;
    Decoder decode;
    std::array<uint8_t, 7> bytes;
    float UpsStatusRec::*field;
    float expect;
};

}  // namespace

// Each case sets one frame byte and checks one reading; the case names trace the steps. Ties round
// to even: 58.5 gives 58 and 175.5 gives 176. Any successful decode also sets CommOk, LinkState
// 12, PollCount 1 and IdentArmed.
TEST(FrameDecoders, ScalingRoundingCapsAndFloors)
{
    const auto V = DecodeVesperaFrame, S = DecodeSmartFrame, B = DecodeBackup2Frame;
    using R = UpsStatusRec;
    const FrameCase cases[] = {
        {"V in 147 -> 220", V, {0, 147, 0, 0, 0, 0, 0}, &R::InVolt, 220},
        {"V in 150 -> 224.49 -> 224", V, {0, 150, 0, 0, 0, 0, 0}, &R::InVolt, 224},
        {"V charge not capped", V, {0, 0, 0, 120, 0, 0, 0}, &R::BattCharge, 120},
        {"V load raw", V, {0, 0, 0, 0, 77, 0, 0}, &R::LoadPct, 77},
        {"V freq raw", V, {0, 0, 0, 0, 0, 0, 60}, &R::Frequency, 60},
        {"V batt 97 -> 27.43", V, {0, 0, 0, 0, 0, 97, 0}, &R::BattVolt, 27},
        {"S load 2 floored", S, {0, 0, 0, 0, 2, 0, 0}, &R::LoadPct, 0},
        {"S load 3 -> 5 -> below 6", S, {0, 0, 0, 0, 3, 0, 0}, &R::LoadPct, 0},
        {"S load 4 -> 7", S, {0, 0, 0, 0, 4, 0, 0}, &R::LoadPct, 7},
        {"S out 12 -> 14 -> 220", S, {0, 0, 0, 12, 0, 0, 0}, &R::OutVolt, 220},
        {"S out 8 -> 9.47 stays", S, {0, 0, 0, 8, 0, 0, 0}, &R::OutVolt, 9},
        {"S in 194", S, {0, 0, 194, 0, 0, 0, 0}, &R::InVolt, 230},
        {"S freq 130", S, {0, 0, 0, 0, 0, 0, 130}, &R::Frequency, 50},
        {"S line charge 192", S, {0, 0, 0, 0, 0, 192, 0}, &R::BattCharge, 100},
        {"S line charge 200 capped", S, {0, 0, 0, 0, 0, 200, 0}, &R::BattCharge, 100},
        {"S line charge 165 floor", S, {0, 0, 0, 0, 0, 165, 0}, &R::BattCharge, 0},
        {"S line charge 166", S, {0, 0, 0, 0, 0, 166, 0}, &R::BattCharge, 3},
        {"S battery charge 153", S, {0, 0x80, 0, 0, 0, 153, 0}, &R::BattCharge, 0},
        {"S battery charge 180", S, {0, 0x80, 0, 0, 0, 180, 0}, &R::BattCharge, 100},
        {"S battery charge 165 uses battery scale", S, {0, 0x80, 0, 0, 0, 165, 0}, &R::BattCharge, 44},
        {"B battery charge 179", B, {0x80, 0, 0, 0, 0, 179, 0}, &R::BattCharge, 100},
        {"B battery charge 168", B, {0x80, 0, 0, 0, 0, 168, 0}, &R::BattCharge, 50},
        {"B battery charge 157 floor", B, {0x80, 0, 0, 0, 0, 157, 0}, &R::BattCharge, 0},
        {"B line charge 173 floor", B, {0, 0, 0, 0, 0, 173, 0}, &R::BattCharge, 0},
        {"B line charge 204", B, {0, 0, 0, 0, 0, 204, 0}, &R::BattCharge, 100},
        {"B line charge 255 capped", B, {0, 0, 0, 0, 0, 255, 0}, &R::BattCharge, 100},
        {"B batt 58.5 half to even", B, {0, 0, 0, 0, 0, 44, 0}, &R::BattVolt, 58},
        {"B batt 175.5 half to even", B, {0, 0, 0, 0, 0, 132, 0}, &R::BattVolt, 176},
        {"B load div 96", B, {0, 0, 0, 0, 95, 0, 0}, &R::LoadPct, 98},
        {"B in 83", B, {0, 83, 0, 0, 0, 0, 0}, &R::InVolt, 231},
    };
    for (const FrameCase& c : cases) {
        const auto fresh = test::MakeFolderObjects();
        // A charge of 55, unlike any expected value, so every charge case shows that the decoder
        // wrote the field.
        Ups().status.BattCharge = 55;
        frame(c.bytes);
        // The text is empty; the decoder works from RxBytes alone.
        c.decode(QString());
        EXPECT_EQ(Ups().status.*c.field, c.expect) << c.what;
        EXPECT_EQ(Ups().flags.CommOk, kTrue) << c.what;
        EXPECT_EQ(Ups().status.LinkState, 12) << c.what;
        EXPECT_EQ(Ups().cycle.PollCount, 1) << c.what;
        EXPECT_TRUE(Ups().cycle.IdentArmed) << c.what;
    }
}

TEST(FrameDecoders, StatusBitsAndOnBatterySubstitution)
{
    // Output flag is taken from the frame before the substitution.
    auto fresh = test::MakeFolderObjects();
    // On battery the reported readings are replaced: input 0, output 220, frequency 50. OutputOn
    // and InputOk still follow the raw frame. Output byte 0 gives OutputOn false, and input byte
    // 150, 224 V by the scaling cases, keeps InputOk true.
    frame({0x80, 150, 0, 50, 20, 90, 49});
    DecodeVesperaFrame();
    EXPECT_EQ(Ups().flags.OutputOn, kFalse);
    EXPECT_EQ(Ups().status.OutVolt, 220);
    EXPECT_EQ(Ups().status.InVolt, 0);
    EXPECT_EQ(Ups().status.Frequency, 50);
    EXPECT_EQ(Ups().flags.UtilityOk, kFalse);
    EXPECT_EQ(Ups().flags.InputOk, kTrue);  // computed from the frame's 224 V

    fresh = test::MakeFolderObjects();
    // Without 0x80 the utility stays good, while these three bits set low battery, fault and
    // self-test.
    frame({0x40 | 0x10 | 0x08, 147, 147, 0, 0, 0, 0});
    DecodeVesperaFrame();
    EXPECT_EQ(Ups().flags.UtilityOk, kTrue);
    EXPECT_EQ(Ups().flags.BattLow, kTrue);
    EXPECT_EQ(Ups().flags.UpsFault, kTrue);
    EXPECT_EQ(Ups().flags.SelfTest, kTrue);
    EXPECT_EQ(Ups().flags.OutputOn, kTrue);

    // "Smart-UPS" keeps its status in b1 and never touches SelfTest.
    fresh = test::MakeFolderObjects();
    Ups().flags.SelfTest = kTrue;
    // The status comes from the second byte, 0x50 here. SelfTest keeps the value preset before the
    // decode.
    frame({0xff, 0x50, 0, 0, 0, 0, 0});
    DecodeSmartFrame();
    EXPECT_EQ(Ups().flags.BattLow, kTrue);
    EXPECT_EQ(Ups().flags.UpsFault, kTrue);
    EXPECT_EQ(Ups().flags.UtilityOk, kTrue);
    EXPECT_EQ(Ups().flags.SelfTest, kTrue);
    EXPECT_EQ(Ups().flags.InputOk, kFalse);

    fresh = test::MakeFolderObjects();
    // For this family 0xd0 in the first byte fails the utility and sets low and fault; output,
    // frequency and load are then replaced.
    frame({0xd0, 83, 199, 0, 24, 179, 105});
    DecodeBackup2Frame();
    EXPECT_EQ(Ups().flags.UtilityOk, kFalse);
    EXPECT_EQ(Ups().flags.BattLow, kTrue);
    EXPECT_EQ(Ups().flags.UpsFault, kTrue);
    EXPECT_EQ(Ups().status.OutVolt, 220);
    EXPECT_EQ(Ups().status.Frequency, 50);
    EXPECT_EQ(Ups().status.LoadPct, 25);
}

// Bits outside those read are ignored, and bytes after the eighth do not stop the decode.
TEST(FrameDecoders, GoldenVesperaFrames)
{
    const Golden rows[] = {
        {"on line", bytes({0x00, 154, 154, 100, 25, 97, 50, 13}), true, {230, 230, 25, 50, 27, 100, 0}, "UOI"},
        {"on battery, low", bytes({0xc0, 0, 154, 40, 60, 80, 0, 13}), true, {0, 220, 60, 50, 23, 40, 0}, "OL"},
        {"fault and self-test",
         bytes({0x18, 147, 147, 90, 10, 97, 50, 13}),
         true,
         {220, 220, 10, 50, 27, 90, 0},
         "UOFTI"},
        {"other status bits are not read",
         bytes({0x27, 147, 147, 90, 10, 97, 50, 13}),
         true,
         {220, 220, 10, 50, 27, 90, 0},
         "UOI"},
        {"the first eight bytes are the frame",
         bytes({0x00, 154, 154, 100, 25, 97, 50, 13, 0x33, 0x44}),
         true,
         {230, 230, 25, 50, 27, 100, 0},
         "UOI"},
    };
    checkFrames("VESPERA", rows);
}

TEST(FrameDecoders, GoldenSmartUpsFrames)
{
    const Golden rows[] = {
        {"on line", bytes({0x00, 0x00, 194, 194, 28, 192, 130, 13}), true, {230, 220, 50, 50, 14, 100, 0}, "UOI"},
        {"on battery, low", bytes({0x00, 0xc0, 0, 194, 28, 160, 130, 13}), true, {0, 220, 50, 50, 12, 25, 0}, "OL"},
        {"fault, output off", bytes({0x00, 0x10, 194, 0, 0, 170, 130, 13}), true, {230, 0, 0, 50, 12, 18, 0}, "UFI"},
    };
    checkFrames("Smart-UPS", rows);
}

TEST(FrameDecoders, GoldenBackup2Frames)
{
    const Golden rows[] = {
        {"on line", bytes({0x00, 83, 199, 0, 48, 204, 105, 13}), true, {231, 230, 50, 50, 271, 100, 0}, "UOI"},
        {"on battery, low", bytes({0xc0, 0, 199, 0, 48, 168, 0, 13}), true, {0, 220, 50, 50, 223, 50, 0}, "OL"},
        {"fault, output off", bytes({0x10, 83, 0, 0, 0, 174, 105, 13}), true, {231, 0, 0, 50, 231, 3, 0}, "UFI"},
    };
    checkFrames("BACKUP2", rows);
}

// A status line fills input, output, load, frequency, battery volts and temperature from fields
// one and three to seven. Field two is no such reading, and the line carries no charge. OutputOn
// and InputOk are derived from the voltages.
TEST(StatusLine, FieldsAndStatusCharacters)
{
    const auto fresh = test::MakeFolderObjects();
    const QString line = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";
    ASSERT_EQ(line.size(), 47);
    DecodeStatusLine(line);
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().status.OutVolt, 230.1f);
    EXPECT_EQ(Ups().status.LoadPct, 23.0f);
    EXPECT_EQ(Ups().status.Frequency, 50.1f);
    EXPECT_EQ(Ups().status.BattVolt, 2.27f);
    EXPECT_EQ(Ups().status.Temperature, 35.0f);
    EXPECT_EQ(Ups().flags.UtilityOk, kTrue);
    EXPECT_EQ(Ups().flags.BattLow, kFalse);
    EXPECT_EQ(Ups().flags.UpsFault, kFalse);
    EXPECT_EQ(Ups().flags.SelfTest, kFalse);
    EXPECT_EQ(Ups().flags.ShutdownActive, kFalse);
    EXPECT_EQ(Ups().flags.OutputOn, kTrue);
    EXPECT_EQ(Ups().flags.InputOk, kTrue);
    EXPECT_EQ(Ups().status.LinkState, 12);

    // Status characters by position: first set means utility failed, second battery low, fourth
    // fault, sixth self-test, seventh shutdown. The third, fifth and eighth are not read, and an
    // 'X' in the fault place reads as set.
    struct {
        const char* status;
        int16_t utility, low, fault, test, shutdown;
    } rows[] = {
        {"10000000", kFalse, kFalse, kFalse, kFalse, kFalse},
        {"01000000", kTrue, kTrue, kFalse, kFalse, kFalse},
        {"00010000", kTrue, kFalse, kTrue, kFalse, kFalse},
        {"000X0000", kTrue, kFalse, kTrue, kFalse, kFalse},  // the decoder alone; the family refuses the line
        {"00000100", kTrue, kFalse, kFalse, kTrue, kFalse},
        {"00000010", kTrue, kFalse, kFalse, kFalse, kTrue},
        {"00101001", kTrue, kFalse, kFalse, kFalse, kFalse},  // unused positions
    };
    for (const auto& r : rows) {
        const auto fresh = test::MakeFolderObjects();
        DecodeStatusLine(QString("(228.0 227.0 230.1 023 50.1 2.27 35.0 ") + r.status + "\r");
        EXPECT_EQ(Ups().flags.UtilityOk, r.utility) << r.status;
        EXPECT_EQ(Ups().flags.BattLow, r.low) << r.status;
        EXPECT_EQ(Ups().flags.UpsFault, r.fault) << r.status;
        EXPECT_EQ(Ups().flags.SelfTest, r.test) << r.status;
        EXPECT_EQ(Ups().flags.ShutdownActive, r.shutdown) << r.status;
    }
}

TEST(StatusLine, NonNumericFieldsKeepTheirOldValue)
{
    // The decoder alone: of these fields only the dashes get past the
    // family's check (GoldenLines).
    auto fresh = test::MakeFolderObjects();
    Ups().status.OutVolt = 111;
    Ups().status.Frequency = 49;
    Ups().status.Temperature = 20;
    // "2x0.1", "----" and "nan " are no numbers, so output, frequency and temperature keep their
    // preset values.
    DecodeStatusLine("(228.0 227.0 2x0.1 023 ---- 2.27 nan  00000000\r");
    EXPECT_EQ(Ups().status.InVolt, 228.0f);
    EXPECT_EQ(Ups().status.OutVolt, 111.0f);
    EXPECT_EQ(Ups().status.Frequency, 49.0f);
    EXPECT_EQ(Ups().status.Temperature, 20.0f);
    EXPECT_EQ(Ups().status.BattVolt, 2.27f);

    // Zero output voltage: output off; input below 50 V: input not good.
    fresh = test::MakeFolderObjects();
    // This line has no carriage return and still decodes.
    DecodeStatusLine("(040.0 227.0 000.0 023 50.1 2.27 35.0 00000000");
    EXPECT_EQ(Ups().flags.OutputOn, kFalse);
    EXPECT_EQ(Ups().flags.InputOk, kFalse);
}

// Well formed: 46 to 49 characters, "(", a blank between the fields, each
// numeric field a number or dashes, each status bit "0" or "1".
TEST(StatusLine, GoldenLines)
{
    // The charge stays 116 in every accepted row because no line carries it. Dashes leave
    // temperature at its stale 117, and the dashes in field two touch no reading.
    const Golden rows[] = {
        {"on line",
         "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r",
         true,
         {228, 230.1f, 23, 50.1f, 2.27f, 116, 35},
         "UOI"},
        {"utility failed, battery low",
         "(000.0 227.0 220.0 045 50.0 2.05 30.0 11000000\r",
         true,
         {0, 220, 45, 50, 2.05f, 116, 30},
         "OL"},
        {"fault, test, shutdown, output off",
         "(228.0 227.0 000.0 000 50.1 13.7 35.0 00010110\r",
         true,
         {228, 0, 0, 50.1f, 13.7f, 116, 35},
         "UFTSI"},
        {"46: no carriage return",
         "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000",
         true,
         {228, 230.1f, 23, 50.1f, 2.27f, 116, 35},
         "UOI"},
        {"49: a tail after the return",
         "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r\n\n",
         true,
         {228, 230.1f, 23, 50.1f, 2.27f, 116, 35},
         "UOI"},
        {"dashes where the unit has no reading",
         "(228.0 ---.- 230.1 023 50.1 2.27 --.- 00001000\r",
         true,
         {228, 230.1f, 23, 50.1f, 2.27f, 116, 117},
         "UOI"},
        {"below freezing",
         "(228.0 227.0 230.1 023 50.1 2.27 -5.0 00001000\r",
         true,
         {228, 230.1f, 23, 50.1f, 2.27f, 116, -5},
         "UOI"},

        {"noise in the utility bit", "(228.0 227.0 230.1 023 50.1 2.27 35.0 #0001000\r", false},
        {"noise in the fault bit", "(228.0 227.0 230.1 023 50.1 2.27 35.0 000X0000\r", false},
        {"noise in an unread bit", "(228.0 227.0 230.1 023 50.1 2.27 35.0 00000002\r", false},
        {"noise in a field", "(228.0 227.0 2x0.1 023 50.1 2.27 35.0 00001000\r", false},
        {"a field that is no number", "(228.0 227.0 230.1 023 50.1 2.27 nan  00001000\r", false},
        {"a blank field", "(228.0 227.0 230.1 023 50.1 2.27      00001000\r", false},
        {"a control character in a field", "(228.0 227.0 230.1 \t23 50.1 2.27 35.0 00001000\r", false},
        {"noise in a blank", "(228.0_227.0 230.1 023 50.1 2.27 35.0 00001000\r", false},
        {"a field one wider shifts the rest", "(228.0 227.0 230.1 023 50.1 27.40 35.0 00001000\r", false},
        {"line noise after \"(\"", "(" + QByteArray(45, '\xff') + "\r", false},
        {"45 characters", "(228.0 227.0 230.1 023 50.1 2.27 35.0 0000100", false},
        {"50 characters", "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r\n\n\n", false},
        {"no \"(\"", "X228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r", false},
        {"a refusal", "(NAK\r", false},
    };
    // Both text keys must give the same verdict and the same result for each row.
    for (const char* key : {"BACKUP", "ON LINE"})
        for (const Golden& g : rows)
            checkGolden(key, g);
}

// Leading blanks, a sign and an exponent read as numbers. Empty or blank text, "2x0", inf, nan, an
// overflowing 1e999, hex and a second point are refused.
TEST(NumberFields, WhatReadsAsANumber)
{
    struct {
        const char* text;
        bool ok;
        double value;
    } rows[] = {
        {"230.0", true, 230}, {" 023", true, 23},  {"-1.5", true, -1.5}, {"1e2", true, 100},
        {"", false, 0},       {"   ", false, 0},   {"2x0", false, 0},    {"inf", false, 0},
        {"nan", false, 0},    {"1e999", false, 0}, {"0x10", false, 0},   {"1.2.3", false, 0},
    };
    for (const auto& r : rows) {
        // Reset for each row so a refused reading cannot pass on a stale value.
        double v = 0;
        EXPECT_EQ(ReadsAsNumber(r.text, &v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
        }
    }
    // Plain readings take a shorter way: to the last bit what the general
    // conversion gives, and the forms it leaves to it still read.
    for (const char* text : {"049.9", "2.27", "0.1", "13.70", "0.30000000000000004", "123456789012345678901234567.5",
                             "5.", ".5", "+5", "007"}) {
        double v = 0;
        bool ok = false;
        const double want = QString::fromLatin1(text).toDouble(&ok);
        EXPECT_EQ(ReadsAsNumber(QString::fromLatin1(text), &v), ok) << text;
        if (ok) {
            EXPECT_EQ(v, want) << text;
        }
    }
}

TEST(IdentityReplies, EachFormAndItsRejects)
{
    auto fresh = test::MakeFolderObjects();
    // A 26-character reply splits 8, 8 and 10 into model, maker and revision; 25 or 27 characters
    // leave the fields empty.
    DecodeIdentity26("MODEL-01MAKER-01REVISION-1");
    EXPECT_EQ(Ups().status.ModelName, "MODEL-01");
    EXPECT_EQ(Ups().status.Manufacturer, "MAKER-01");
    EXPECT_EQ(Ups().status.Revision, "REVISION-1");
    fresh = test::MakeFolderObjects();
    DecodeIdentity26("MODEL-01MAKER-01REVISION-");    // 25
    DecodeIdentity26("MODEL-01MAKER-01REVISION-12");  // 27
    EXPECT_TRUE(Ups().status.ModelName.isEmpty());

    fresh = test::MakeFolderObjects();
    // The '#' form gives manufacturer, model and revision; the closing return is dropped, but
    // trailing blanks stay in the revision.
    DecodeBackupIdentity("#SIMULATED POWER STANDBY650 FW-1.0.2  \r");
    EXPECT_EQ(Ups().status.Manufacturer, "SIMULATED POWER");
    EXPECT_EQ(Ups().status.ModelName, "STANDBY650");
    EXPECT_EQ(Ups().status.Revision, "FW-1.0.2  ");
    fresh = test::MakeFolderObjects();
    DecodeBackupIdentity("SIMULATED POWER STANDBY650 FW-1.0.2\r");
    EXPECT_TRUE(Ups().status.ModelName.isEmpty());
    DecodeBackupIdentity("#SHORT");  // short fields are taken as far as they go
    EXPECT_EQ(Ups().status.Manufacturer, "SHORT");
    EXPECT_TRUE(Ups().status.ModelName.isEmpty());

    struct {
        const char* reply;
        const char* model;
    } md[] = {{"ACME,X1000,V2\r", "ACME X1000 "}, {"A,B,C,D", "A B "}, {",,", "  "}, {"ONE,TWO", "keep"}, {"", "keep"}};
    for (const auto& r : md) {
        const auto fresh = test::MakeFolderObjects();
        Ups().status.ModelName = "keep";
        DecodeMdIdentity(r.reply);
        EXPECT_EQ(Ups().status.ModelName, r.model) << r.reply;
    }
}
