#include "link/decoders.h"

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

void DecodeVesperaFrame(const QString&)
{
    UpsStatus.InVolt = scaled(b(1), 220, 147);
    UpsStatus.OutVolt = scaled(b(2), 220, 147);
    UpsStatus.LoadPct = static_cast<float>(b(4));
    UpsStatus.Frequency = static_cast<float>(b(6));
    UpsStatus.BattVolt = scaled(b(5), 28, 99);
    UpsStatus.BattCharge = static_cast<float>(b(3));
    UpsStatus.Temperature = 0;
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
    UpsFlags.OutputOn = vb(UpsStatus.OutVolt > 30);
    if (bit(0, 0x80))
        onBattery();
    else
        UpsFlags.UtilityOk = kTrue;
    UpsFlags.BattLow = vb(bit(0, 0x40));
    UpsFlags.UpsFault = vb(bit(0, 0x10));
    UpsFlags.SelfTest = vb(bit(0, 0x08));
    MarkLinkGood();
}

void SetSmartFrameIdentity()
{
    UpsStatus.Manufacturer = QStringLiteral("KORVEN");
    UpsStatus.ModelName = QStringLiteral("Smart-UPS");
    UpsStatus.Revision = QStringLiteral("2007.5.17.002");
}

void DecodeSmartFrame(const QString&)
{
    UpsStatus.InVolt = scaled(b(2), 200, 169);
    UpsStatus.OutVolt = scaled(b(3), 200, 169);
    int load = b(4);
    if (load <= 2)
        load = 0;
    UpsStatus.LoadPct = static_cast<float>((load * 100) / 56);
    UpsStatus.Frequency = scaled(b(6), 50, 130);
    UpsStatus.BattVolt = scaled(b(5), 11, 153);
    UpsStatus.Temperature = 0;
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
    if (UpsStatus.LoadPct < 6)
        UpsStatus.LoadPct = 0;
    UpsFlags.OutputOn = kFalse;
    if (UpsStatus.OutVolt > 10) {
        UpsFlags.OutputOn = kTrue;
        UpsStatus.OutVolt = 220;
    }
    int charge;
    if (!bit(1, 0x80)) {
        UpsFlags.UtilityOk = kTrue;
        charge = b(5) < 166 ? 0 : ((b(5) - 165) * 100) / 27;
    } else {
        onBattery();
        charge = b(5) < 154 ? 0 : ((b(5) - 153) * 100) / 27;
    }
    UpsStatus.BattCharge = static_cast<float>(std::min(charge, 100));
    UpsFlags.BattLow = vb(bit(1, 0x40));
    UpsFlags.UpsFault = vb(bit(1, 0x10));
    MarkLinkGood();
}

void DecodeBackup2Frame(const QString&)
{
    UpsStatus.InVolt = scaled(b(1), 228, 82);
    UpsStatus.OutVolt = scaled(b(2), 237, 205);
    UpsStatus.LoadPct = static_cast<float>((b(4) * 100) / 96);
    UpsStatus.Frequency = scaled(b(6), 50, 105);
    UpsStatus.BattVolt = scaled(b(5), 234, 176);
    UpsStatus.Temperature = 0;
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
    UpsFlags.OutputOn = vb(UpsStatus.OutVolt > 30);
    int charge;
    if (!bit(0, 0x80)) {
        UpsFlags.UtilityOk = kTrue;
        charge = b(5) < 174 ? 0 : ((b(5) - 173) * 100) / 31;
    } else {
        onBattery();
        charge = b(5) < 158 ? 0 : ((b(5) - 157) * 100) / 22;
    }
    UpsStatus.BattCharge = static_cast<float>(std::min(charge, 100));
    UpsFlags.BattLow = vb(bit(0, 0x40));
    UpsFlags.UpsFault = vb(bit(0, 0x10));
    MarkLinkGood();
}

// A field that does not read as a number (dashes) keeps its reading.
void DecodeStatusLine(const QString& line)
{
    forEachLineNumber([&](qsizetype at, qsizetype width, std::size_t k) {
        if (kLineReadings[k])
            takeNumber(line.mid(at, width), UpsStatus.*kLineReadings[k]);
    });
    UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
    UpsFlags.OutputOn = vb(UpsStatus.OutVolt > 0);
    UpsFlags.UtilityOk = vb(mid(line, 39, 1) == QLatin1String("0"));
    UpsFlags.BattLow = vb(mid(line, 40, 1) == QLatin1String("1"));
    UpsFlags.UpsFault = vb(mid(line, 42, 1) != QLatin1String("0"));
    UpsFlags.SelfTest = vb(mid(line, 44, 1) == QLatin1String("1"));
    UpsFlags.ShutdownActive = vb(mid(line, 45, 1) == QLatin1String("1"));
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
