#include "link/families.h"
#include "link/settings.h"

#include "link/battery.h"
#include "link/network.h"
#include "link/smartups.h"
#include "link/status.h"

#include <algorithm>
#include <array>

namespace ups {
namespace {

using F = Field;

// Frame status bits: 0x80 utility failed, 0x40 battery low, 0x10 fault,
// 0x08 self-test.
constexpr int kUtilityFailedBit = 0x80;
constexpr int kBatteryLowBit = 0x40;
constexpr int kFaultBit = 0x10;
constexpr int kSelfTestBit = 0x08;
constexpr StatusBit failedBit(int byte) { return {Flag::UtilityOk, byte, kUtilityFailedBit, kUtilityFailedBit, false}; }
constexpr StatusBit setBit(Flag f, int byte, int mask) { return {f, byte, mask, mask, true}; }

// "VESPERA": b0 status, b1 in, b2 out, b3 charge, b4 load, b5 battery, b6 Hz.
constexpr Column kVesperaColumns[] = {
    ByteColumn(F::InVolt, 1, 220, 147), ByteColumn(F::OutVolt, 2, 220, 147), ByteColumn(F::LoadPct, 4),
    ByteColumn(F::Frequency, 6),        ByteColumn(F::BattVolt, 5, 28, 99),  ByteColumn(F::BattCharge, 3),
};
constexpr StatusBit kVesperaBits[] = {
    failedBit(0),
    setBit(Flag::BattLow, 0, kBatteryLowBit),
    setBit(Flag::UpsFault, 0, kFaultBit),
    setBit(Flag::SelfTest, 0, kSelfTestBit),
};
constexpr FrameDialect kVesperaFrame{kVesperaColumns, kVesperaBits, 30, 0, 5, {0, 0}, {0, 0}};

// "Smart-UPS": b0 unused, b1 status, b2 in, b3 out, b4 load, b5 battery, b6 Hz.
constexpr Column kSmartColumns[] = {
    ByteColumn(F::InVolt, 2, 200, 169),
    ByteColumn(F::OutVolt, 3, 200, 169),
    ByteColumn(F::LoadPct, 4, 100, 56, true, 2, 6),
    ByteColumn(F::Frequency, 6, 50, 130),
    ByteColumn(F::BattVolt, 5, 11, 153),
};
constexpr StatusBit kSmartBits[] = {
    failedBit(1),
    setBit(Flag::BattLow, 1, kBatteryLowBit),
    setBit(Flag::UpsFault, 1, kFaultBit),
};
constexpr FrameDialect kSmartFrame{kSmartColumns, kSmartBits, 10, 220, 5, {166, 27}, {154, 27}};

// "BACKUP2": b0 status, b1 in, b2 out, b3 unused, b4 load, b5 battery, b6 Hz.
constexpr Column kBackup2Columns[] = {
    ByteColumn(F::InVolt, 1, 228, 82),        ByteColumn(F::OutVolt, 2, 237, 205),
    ByteColumn(F::LoadPct, 4, 100, 96, true), ByteColumn(F::Frequency, 6, 50, 105),
    ByteColumn(F::BattVolt, 5, 234, 176),
};
constexpr StatusBit kBackup2Bits[] = {
    failedBit(0),
    setBit(Flag::BattLow, 0, kBatteryLowBit),
    setBit(Flag::UpsFault, 0, kFaultBit),
};
constexpr FrameDialect kBackup2Frame{kBackup2Columns, kBackup2Bits, 30, 0, 5, {174, 31}, {158, 22}};

// The Q1 status line:
//   (228.0 227.0 230.1 023 50.1 2.27 35.0 00001000
//    --in- fault -out- -ld -Hz- batt temp UL F TSB
// Of the bits: U utility failed, L battery low, F UPS fault, T self-test,
// S shutdown active, B beeper on.
constexpr Column kLineColumns[] = {
    NumberColumn(F::InVolt, 1, 5),    NumberColumn(F::None, 7, 5),  // the fault voltage is not shown
    NumberColumn(F::OutVolt, 13, 5),  NumberColumn(F::LoadPct, 19, 3),     NumberColumn(F::Frequency, 23, 4),
    NumberColumn(F::BattVolt, 28, 4), NumberColumn(F::Temperature, 33, 4),
};
constexpr int kCharMask = 0xffff;
constexpr StatusBit kLineBits[] = {
    {Flag::UtilityOk, 38, kCharMask, '0', true},      {Flag::BattLow, 39, kCharMask, '1', true},
    {Flag::UpsFault, 41, kCharMask, '0', false},      {Flag::SelfTest, 43, kCharMask, '1', true},
    {Flag::ShutdownActive, 44, kCharMask, '1', true}, {Flag::Spare9, 45, kCharMask, '1', true},  // beeper on
};
constexpr LineDialect kStatusLine{"(NNNNN NNNNN NNNNN NNN NNNN NNNN NNNN BBBBBBBB", 3, kLineColumns, kLineBits, 0};

// Each N of the picture lies in exactly one numeric column, and nothing else does.
constexpr bool columnsCoverPicture(const LineDialect& d)
{
    for (std::size_t i = 0; i < d.picture.size(); ++i) {
        int in = 0;
        for (const Column& c : d.columns)
            if (static_cast<int>(i) >= c.at && static_cast<int>(i) < c.at + c.width)
                in += c.format == Format::Number ? 1 : 2;
        if (in != (d.picture[i] == 'N' ? 1 : 0))
            return false;
    }
    return true;
}
static_assert(columnsCoverPicture(kStatusLine));

// Identity replies. Model 1-8, maker 9-16, revision 17-26.
constexpr std::array<Column, 3> kIdentity26{
    TextColumn(F::ModelName, 0, 8),
    TextColumn(F::Manufacturer, 8, 8),
    TextColumn(F::Revision, 16, 10),
};
constexpr std::array<const char*, 3> kNoTexts{};
constexpr std::array<Column, 3> kNoColumns{
    TextColumn(F::None, 0, 0),
    TextColumn(F::None, 0, 0),
    TextColumn(F::None, 0, 0),
};
// clang-format off
constexpr IdentityRule kVesperaIdentity[] = {
    // Over USB seven characters an exchange, whole after the fifth; the
    // first three are a header.
    {"J", false, IdentityForm::Collected, 0,  0, 3, kIdentity26, kNoTexts},
    {"I", true,  IdentityForm::Columns,   26, 0, 0, kIdentity26, kNoTexts},
};
// The unit's "I" reply is not looked at: it always says the same.
constexpr IdentityRule kSmartIdentity[] = {
    {nullptr, false, IdentityForm::Fixed, 0, 0, 0, kNoColumns, {"KORVEN", "Smart-UPS", "2007.5.17.002"}},
};
constexpr IdentityRule kBackup2Identity[] = {
    {"I", false, IdentityForm::Columns, 26, 0, 0, kIdentity26, kNoTexts},
};
// "#", maker 2-16, model 18-27, revision 29-38; short fields as far as they go.
constexpr IdentityRule kBackupIdentity[] = {
    {"I", false, IdentityForm::Columns, 0, '#', 0,
     {TextColumn(F::Manufacturer, 1, 15), TextColumn(F::ModelName, 17, 10), TextColumn(F::Revision, 28, 10)},
     kNoTexts},
};
constexpr IdentityRule kMdIdentity[] = {
    {"MD", false, IdentityForm::CommaWords, 0, 0, 0, kNoColumns, kNoTexts},
};
// clang-format on

// Command arguments: the turn-off delay of the Q1 families, and the minutes
// of a timed self-test.
constexpr ArgRange kDelay = kTurnOffDelay;
constexpr ArgRange kTestMinutes{"self-test minutes", ArgKind::Digit, 1, 9, false};

using A = UpsAction;
// clang-format off
constexpr CommandFormat kVesperaCommands[] = {
    {A::SelfTest, "T", "", kNoArg, "test.battery.start.quick"},  // not while a test runs
    {A::Calibration, "T", nullptr, kNoArg, "calibrate.start"},
    {A::SimulatePowerFail, "U", nullptr, kNoArg, "test.failure.start"},
    {A::Beeper, "A", nullptr, kNoArg, "beeper.toggle"},
    {A::TurnOff, "S", nullptr, kNoArg, "shutdown.return"},
    {A::TaskC, "U", nullptr, kNoArg, nullptr},
    {A::TaskD, "U", nullptr, kNoArg, nullptr},
};
constexpr CommandFormat kFrameCommands[] = {  // "Smart-UPS", "BACKUP2"
    {A::SelfTest, "U", nullptr, kNoArg, "test.battery.start.quick"},
    {A::SimulatePowerFail, "U", nullptr, kNoArg, "test.failure.start"},
    {A::Beeper, "A", nullptr, kNoArg, "beeper.toggle"},
    {A::TurnOff, "S", nullptr, kNoArg, "shutdown.return"},
    {A::TaskC, "U", nullptr, kNoArg, nullptr},
    {A::TaskD, "U", nullptr, kNoArg, nullptr},
};
constexpr CommandFormat kBackupCommands[] = {
    {A::SelfTest, "T", nullptr, kNoArg, "test.battery.start.quick"},
    // The menu's item cancels a running test; network clients have a command of their own for that.
    {A::Calibration, "TL", "CT", kNoArg, "test.battery.start.deep"},
    {A::CancelTest, "CT", nullptr, kNoArg, "test.battery.stop"},
    {A::SimulatePowerFail, "T", nullptr, kNoArg, "test.failure.start"},
    {A::Beeper, "Q", nullptr, kNoArg, "beeper.toggle"},
    {A::TurnOff, "S%1R9999", nullptr, kDelay, "shutdown.return"},
    {A::TaskC, "TL", nullptr, kNoArg, nullptr},
    {A::TaskD, "T", nullptr, kNoArg, nullptr},
    {A::TaskE, "T0%1", nullptr, kTestMinutes, nullptr},  // two digits of minutes
    // The monitor's own, after a failed power-off: not offered to network clients.
    {A::CancelTurnOff, "C", nullptr, kNoArg, nullptr},
};
constexpr CommandFormat kOnLineCommands[] = {
    {A::TurnOff, "S%1#S%1", nullptr, kDelay, "shutdown.return"},
    {A::CancelTurnOff, "C", nullptr, kNoArg, nullptr},
};
constexpr CommandFormat kOtherKeyCommands[] = {
    {A::TurnOff, "S", nullptr, kNoArg, "shutdown.return"},
    {A::CancelTurnOff, "C", nullptr, kNoArg, nullptr},
};
constexpr CommandFormat kSmartQueryCommands[] = {
    {A::SelfTest, "W", nullptr, kNoArg, "test.battery.start.quick"},
    {A::Calibration, "D", nullptr, kNoArg, "calibrate.start"},
    {A::SimulatePowerFail, "U", nullptr, kNoArg, "test.failure.start"},
    {A::Beeper, "A", nullptr, kNoArg, "beeper.toggle"},
    {A::TurnOff, "S", nullptr, kNoArg, "shutdown.return"},
    {A::TaskC, "D", nullptr, kNoArg, nullptr},
    {A::TaskD, "W", nullptr, kNoArg, nullptr},
    {A::TaskE, "W", nullptr, kNoArg, nullptr},
};

constexpr Dialect kVespera{&kVesperaFrame, nullptr, kVesperaIdentity, kVesperaCommands};
constexpr Dialect kSmartFrameDialect{&kSmartFrame, nullptr, kSmartIdentity, kFrameCommands};
constexpr Dialect kBackup2{&kBackup2Frame, nullptr, kBackup2Identity, kFrameCommands};
constexpr Dialect kBackup{nullptr, &kStatusLine, kBackupIdentity, kBackupCommands};
constexpr Dialect kOnLine{nullptr, &kStatusLine, kMdIdentity, kOnLineCommands};
constexpr Dialect kOtherKey{nullptr, &kStatusLine, kMdIdentity, kOtherKeyCommands};
// The rotation reads its own replies (smartups.cpp); only its commands are here.
constexpr Dialect kSmartQuery{nullptr, nullptr, {}, kSmartQueryCommands};
// clang-format on

constexpr OwnProtocol kSmartQueries{SmartReadAndDecode, SmartSend,         SmartEventRoundDue,
                                    kSmartSync,         SmartSyncAnswered, kSmartModelQuery};

constexpr ChargeFromVolts kReported{0, 0, 0, 0};
// 12 V battery: 10.5 V empty, 13.8 V full.
constexpr ChargeFromVolts kBackupVolts{11, 10.5, 3.3, 6};
// Per cell: 1.67 V empty (a single-precision constant), 0.58 V more full.
constexpr ChargeFromVolts kCellVolts{1.67f, 1.67f, 0.58, 1};

// Over USB a frame is the first report (the echo, seven bytes and the
// carriage return), as is the first of the rotation's replies, whose rest it
// takes itself. A status line spans several reports and ends with its
// carriage return; it echoes nothing.
constexpr UsbReplyEnd kOneReport{0, 1, true};
constexpr UsbReplyEnd kLineReply{'\r', 0, false};
// clang-format off
constexpr std::array<FamilyInfo, 7> kFamilies{{
    {Family::Vespera, "VESPERA", 2400, "Y", "I", "J",
     {600, 500, 600, 600, 600, 1500, 1000},
     true, false, false, true, false, kReported, &kVespera, nullptr, kOneReport},
    {Family::SmartFrame, "Smart-UPS", 2400, "Y", "I", "I",
     {600, 600, 600, 600, 600, 1500, 1500},
     true, false, true, true, true, kReported, &kSmartFrameDialect, nullptr, kOneReport},
    {Family::Backup2, "BACKUP2", 1200, "V", "I", "I",
     {500, 3000, 500, 500, 3000, 1500, 1500},
     true, true, false, true, true, kReported, &kBackup2, nullptr, kOneReport},
    {Family::Backup, "BACKUP", 2400, "Q1", "I", "I",
     {500, 3000, 500, 500, 3000, 0, 0},
     false, false, false, true, true, kBackupVolts, &kBackup, nullptr, kLineReply},
    {Family::OnLine, "ON LINE", 2400, "Q1", "MD", "MD",
     {500, 3000, 500, 500, 3000, 0, 0},
     false, false, false, true, true, kCellVolts, &kOnLine, nullptr, kLineReply},
    // A rotation of one-character queries that paces and decodes itself
    // (smartups.cpp).
    {Family::SmartQuery, "SMART UPS", 2400, "", "", "",
     {},
     false, false, true, false, true, kReported, &kSmartQuery, &kSmartQueries, kOneReport},
    // Every other key: polled and read as "ON LINE", turned off with a bare "S".
    {Family::OnLine, nullptr, 2400, "Q1", "MD", "MD",
     {500, 3000, 500, 500, 3000, 0, 0},
     false, false, false, true, true, kCellVolts, &kOtherKey, nullptr, kLineReply},
}};
// clang-format on
constexpr std::size_t kOtherKeys = 6;

}  // namespace

const FamilyInfo* FindFamily(const QString& modelKey)
{
    // A UPS on the network is read as its server tells it, whatever the key.
    if (OnNetwork() && NetworkFamily())
        return NetworkFamily();
    for (const FamilyInfo& f : kFamilies)
        if (f.key && modelKey == QLatin1String(f.key))
            return &f;
    return nullptr;
}

const FamilyInfo& FamilyOf(const QString& modelKey)
{
    const FamilyInfo* f = FindFamily(modelKey);
    return f ? *f : kFamilies[kOtherKeys];
}

const FamilyInfo& FamilyRow(Family family)
{
    return *std::find_if(kFamilies.begin(), kFamilies.end(), [&](const FamilyInfo& f) { return f.family == family; });
}

bool FamilyInfo::reports(Flag f) const
{
    if (!dialect)
        return false;
    const auto has = [f](std::span<const StatusBit> bits) {
        return std::any_of(bits.begin(), bits.end(), [f](const StatusBit& b) { return b.flag == f; });
    };
    return (dialect->frame && has(dialect->frame->bits)) || (dialect->line && has(dialect->line->bits));
}

QList<const FamilyInfo*> ListedFamilies()
{
    QList<const FamilyInfo*> out;
    for (const FamilyInfo& f : kFamilies)
        if (f.key)
            out << &f;
    return out;
}

int BaudFor(const QString& modelKey) { return FamilyOf(modelKey).baud; }

double BatteryChargeShown(const UpsStatusRec& s)
{
    const FamilyInfo* fam = FindFamily(CurrentLink().ModelKey);
    if (fam && fam->charge.span != 0) {
        const ChargeFromVolts& c = fam->charge;
        // Single precision; the arithmetic is not.
        const double bv = BatteryVoltsAs(s.BattVolt, c.cells, CurrentLink().ModelKey);
        return bv > c.above ? std::min(100.0, (bv - c.empty) * 100 / c.span) : 0.0;
    }
    return std::clamp(static_cast<double>(s.BattCharge), 0.0, 100.0);
}

bool ChargeFromVoltage(const QString& modelKey)
{
    const FamilyInfo* fam = FindFamily(modelKey);
    return fam && fam->charge.span != 0;
}

}  // namespace ups
