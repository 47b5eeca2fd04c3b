#include "link/decoders.h"

#include "link/battery.h"
#include "link/status.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <string_view>

namespace ups {
namespace {

int b(int i) { return RxBytes[static_cast<size_t>(i)]; }
bool bit(int byte, int mask) { return (b(byte) & mask) != 0; }

// Readings that come from a ratio are whole numbers.
float scaled(int raw, double num, double den) { return static_cast<float>(RoundHalfEven(raw * num / den)); }

void onBattery()
{
    UpsFlags.UtilityOk = kFalse;
    UpsStatus.OutVolt = 220;
    UpsStatus.InVolt = 0;
    UpsStatus.Frequency = 50;
}

// 1-based substring that tolerates positions past the end, as fixed-column
// replies may be short.
QString mid(const QString& s, int pos, int len) { return pos - 1 < s.size() ? s.mid(pos - 1, len) : QString(); }

void takeNumber(const QString& field, float& into)
{
    double v = 0;
    if (ReadsAsNumber(field, &v))
        into = static_cast<float>(v);
}

// The Q1 status line, one picture character per column: "(" and blanks stand
// for themselves, each run of N is a numeric field (feeding kLineReadings in
// order), each B a status bit that must be "0" or "1". The carriage return,
// and whatever else a unit ends its line with, may follow in kLineTail more
// characters. Of the bits the decoder reads U utility failed, L battery low,
// F UPS fault, T self-test, S shutdown active.
//
//   (228.0 227.0 230.1 023 50.1 2.27 35.0 00001000
//    --in- fault -out- -ld -Hz- batt temp UL F TS
constexpr std::string_view kLinePicture = "(NNNNN NNNNN NNNNN NNN NNNN NNNN NNNN BBBBBBBB";
constexpr qsizetype kLineTail = 3;
constexpr float UpsStatusRec::*kLineReadings[] = {
    &UpsStatusRec::InVolt,
    nullptr,  // the fault voltage is not shown
    &UpsStatusRec::OutVolt,
    &UpsStatusRec::LoadPct,
    &UpsStatusRec::Frequency,
    &UpsStatusRec::BattVolt,
    &UpsStatusRec::Temperature,
};

// The status bits the decoder reads, by their 1-based column of the line:
// the flag is set when the column holds `is` (or, with !equal, anything else).
struct LineBit {
    int16_t UpsFlagsRec::*flag;
    int column;
    const char* is;
    bool equal;
};
constexpr LineBit kLineBits[] = {
    {&UpsFlagsRec::UtilityOk, 39, "0", true},       // U: utility failed
    {&UpsFlagsRec::BattLow, 40, "1", true},         // L: battery low
    {&UpsFlagsRec::UpsFault, 42, "0", false},       // F: UPS fault
    {&UpsFlagsRec::SelfTest, 44, "1", true},        // T: self-test
    {&UpsFlagsRec::ShutdownActive, 45, "1", true},  // S: shutdown active
};

// Calls fn(start, width, k) for the k-th numeric field, start counted from 0.
template <typename Fn>
constexpr std::size_t forEachLineNumber(Fn fn)
{
    std::size_t k = 0;
    for (std::size_t i = 0; i < kLinePicture.size();) {
        if (kLinePicture[i] != 'N') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < kLinePicture.size() && kLinePicture[end] == 'N')
            ++end;
        fn(static_cast<qsizetype>(i), static_cast<qsizetype>(end - i), k++);
        i = end;
    }
    return k;
}
static_assert(forEachLineNumber([](qsizetype, qsizetype, std::size_t) {}) == std::size(kLineReadings));

// A numeric field holds a number, or only dashes and points where a unit has
// no such reading ("--.-" for the temperature of one without a sensor); the
// decoder leaves such a reading as it was. Anything else is a broken line.
bool wellFormedNumber(const QString& field)
{
    const auto numberChar = [](QChar c) { return QLatin1String("0123456789.+-eE ").contains(c); };
    if (!std::all_of(field.begin(), field.end(), numberChar))
        return false;
    if (ReadsAsNumber(field))
        return true;
    const QString t = field.trimmed();
    return t.contains(QLatin1Char('-')) &&
           std::all_of(t.begin(), t.end(), [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('.'); });
}

// The binary frames: seven bytes and a carriage return. Each family's
// dialect is a row: where its readings sit and how they scale, which byte
// holds the status bits, and how it gives the charge.
struct FrameColumn {
    float UpsStatusRec::*field;
    int byte;
    int num;
    int den;
    bool whole;         // integer division (cut), else rounded half to even
    int zeroAtOrBelow;  // a raw byte this low reads as 0; -1: none
    float zeroBelow;    // a result below this reads as 0
};
// Charge from the battery byte: 0 below `from`, else (raw - from + 1) * 100
// / div, at most 100.
struct ChargeRule {
    int from;
    int div;
};
struct FrameDialect {
    std::array<FrameColumn, 6> columns;
    int statusByte;  // bits: 0x80 utility failed, 0x40 battery low, 0x10 fault, 0x08 self-test
    bool selfTestBit;
    float outputOnAbove;  // the output voltage above which the output is on
    float outVoltWhenOn;  // shown in place of the reading while on; 0: the reading
    int chargeByte;       // the charge as it stands; -1: worked out by the rules
    ChargeRule chargeOnUtility;
    ChargeRule chargeOnBattery;
};

constexpr int kUtilityFailedBit = 0x80;
constexpr int kBatteryLowBit = 0x40;
constexpr int kFaultBit = 0x10;
constexpr int kSelfTestBit = 0x08;
constexpr float kInputPresentVolts = 50;

constexpr FrameDialect kVesperaFrame{{{{&UpsStatusRec::InVolt, 1, 220, 147, false, -1, 0},
                                       {&UpsStatusRec::OutVolt, 2, 220, 147, false, -1, 0},
                                       {&UpsStatusRec::LoadPct, 4, 1, 1, true, -1, 0},
                                       {&UpsStatusRec::Frequency, 6, 1, 1, true, -1, 0},
                                       {&UpsStatusRec::BattVolt, 5, 28, 99, false, -1, 0},
                                       {&UpsStatusRec::BattCharge, 3, 1, 1, true, -1, 0}}},
                                     0,
                                     true,
                                     30,
                                     0,
                                     3,
                                     {0, 1},
                                     {0, 1}};
constexpr FrameDialect kSmartFrame{{{{&UpsStatusRec::InVolt, 2, 200, 169, false, -1, 0},
                                     {&UpsStatusRec::OutVolt, 3, 200, 169, false, -1, 0},
                                     {&UpsStatusRec::LoadPct, 4, 100, 56, true, 2, 6},
                                     {&UpsStatusRec::Frequency, 6, 50, 130, false, -1, 0},
                                     {&UpsStatusRec::BattVolt, 5, 11, 153, false, -1, 0},
                                     {nullptr, 0, 1, 1, true, -1, 0}}},
                                   1,
                                   false,
                                   10,
                                   220,
                                   -1,
                                   {166, 27},
                                   {154, 27}};
constexpr FrameDialect kBackup2Frame{{{{&UpsStatusRec::InVolt, 1, 228, 82, false, -1, 0},
                                       {&UpsStatusRec::OutVolt, 2, 237, 205, false, -1, 0},
                                       {&UpsStatusRec::LoadPct, 4, 100, 96, true, -1, 0},
                                       {&UpsStatusRec::Frequency, 6, 50, 105, false, -1, 0},
                                       {&UpsStatusRec::BattVolt, 5, 234, 176, false, -1, 0},
                                       {nullptr, 0, 1, 1, true, -1, 0}}},
                                     0,
                                     false,
                                     30,
                                     0,
                                     -1,
                                     {174, 31},
                                     {158, 22}};

// The byte the charge rules read: the battery voltage's.
constexpr int kBatteryByte = 5;

int chargeBy(const ChargeRule& r, int raw) { return raw < r.from ? 0 : ((raw - r.from + 1) * 100) / r.div; }

void decodeFrame(const FrameDialect& d)
{
    for (const FrameColumn& c : d.columns) {
        if (!c.field)
            continue;
        const int raw = c.zeroAtOrBelow >= 0 && b(c.byte) <= c.zeroAtOrBelow ? 0 : b(c.byte);
        float v = c.whole ? static_cast<float>((raw * c.num) / c.den) : scaled(raw, c.num, c.den);
        if (v < c.zeroBelow)
            v = 0;
        UpsStatus.*c.field = v;
    }
    UpsStatus.Temperature = 0;  // no frame carries one
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= kInputPresentVolts);
    UpsFlags.OutputOn = vb(UpsStatus.OutVolt > d.outputOnAbove);
    if (UpsFlags.OutputOn && d.outVoltWhenOn > 0)
        UpsStatus.OutVolt = d.outVoltWhenOn;
    const bool failed = bit(d.statusByte, kUtilityFailedBit);
    if (failed)
        onBattery();
    else
        UpsFlags.UtilityOk = kTrue;
    if (d.chargeByte < 0) {
        const int charge = chargeBy(failed ? d.chargeOnBattery : d.chargeOnUtility, b(kBatteryByte));
        UpsStatus.BattCharge = static_cast<float>(std::min(charge, 100));
    }
    UpsFlags.BattLow = vb(bit(d.statusByte, kBatteryLowBit));
    UpsFlags.UpsFault = vb(bit(d.statusByte, kFaultBit));
    if (d.selfTestBit)
        UpsFlags.SelfTest = vb(bit(d.statusByte, kSelfTestBit));
    MarkLinkGood();
}

}  // namespace

double RoundHalfEven(double v) { return std::nearbyint(v); }

bool ReadsAsNumber(const QString& text, double* value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Only the plain decimal form; the conversion alone would also take
    // "inf" and "nan".
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '+' || u == '-' || u == 'e' || u == 'E'))
            return false;
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > FLT_MAX)
        return false;
    if (value)
        *value = d;
    return true;
}

void DecodeVesperaFrame(const QString&) { decodeFrame(kVesperaFrame); }

void SetSmartFrameIdentity()
{
    UpsStatus.Manufacturer = QStringLiteral("KORVEN");
    UpsStatus.ModelName = QStringLiteral("Smart-UPS");
    UpsStatus.Revision = QStringLiteral("2007.5.17.002");
}

void DecodeSmartFrame(const QString&) { decodeFrame(kSmartFrame); }

void DecodeBackup2Frame(const QString&) { decodeFrame(kBackup2Frame); }

// A field that does not read as a number (dashes) keeps its reading.
void DecodeStatusLine(const QString& line)
{
    forEachLineNumber([&](qsizetype at, qsizetype width, std::size_t k) {
        if (kLineReadings[k])
            takeNumber(line.mid(at, width), UpsStatus.*kLineReadings[k]);
    });
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
    UpsFlags.OutputOn = vb(UpsStatus.OutVolt > 0);
    for (const LineBit& bit : kLineBits)
        UpsFlags.*bit.flag = vb((mid(line, bit.column, 1) == QLatin1String(bit.is)) == bit.equal);
    NoteBatteryReading(UpsStatus.BattVolt, UpsFlags.UtilityOk != kFalse, UpsStatus.ModelKey);
    MarkLinkGood();
}

bool AcceptStatusLine(const QString& reply)
{
    constexpr auto n = static_cast<qsizetype>(kLinePicture.size());
    if (reply.size() < n || reply.size() > n + kLineTail)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char p = kLinePicture[static_cast<std::size_t>(i)];
        const char16_t c = reply.at(i).unicode();
        if (p == 'B' ? (c != '0' && c != '1') : (p != 'N' && c != static_cast<char16_t>(p)))
            return false;
    }
    bool numbers = true;
    forEachLineNumber([&](qsizetype at, qsizetype width, std::size_t) {
        numbers = numbers && wellFormedNumber(reply.mid(at, width));
    });
    return numbers;
}

void SplitIdentity26(const QString& id)
{
    UpsStatus.ModelName = id.mid(0, 8);
    UpsStatus.Manufacturer = id.mid(8, 8);
    UpsStatus.Revision = id.mid(16, 10);
}

void DecodeIdentity26(const QString& reply)
{
    if (reply.size() == 26)
        SplitIdentity26(reply);
}

void DecodeBackupIdentity(const QString& reply)
{
    if (!reply.startsWith(QLatin1Char('#')))
        return;
    UpsStatus.Manufacturer = mid(reply, 2, 15);
    UpsStatus.ModelName = mid(reply, 18, 10);
    UpsStatus.Revision = mid(reply, 29, 10);
}

void DecodeMdIdentity(const QString& reply)
{
    QString name;
    int commas = 0;
    for (QChar c : reply) {
        if (c == QLatin1Char(',')) {
            name += QLatin1Char(' ');
            if (++commas == 2)
                break;
        } else {
            name += c;
        }
    }
    if (commas == 2)
        UpsStatus.ModelName = name;
}

}  // namespace ups
