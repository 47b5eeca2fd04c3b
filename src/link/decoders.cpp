#include "link/decoders.h"
#include "link/settings.h"

#include "link/battery.h"
#include "link/families.h"
#include "link/status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>

namespace ups {
namespace {

constexpr float kInputPresentVolts = 50;

// What a frame is made to say while the utility has failed.
constexpr float kOnBatteryOutVolts = 220;
constexpr float kOnBatteryHertz = 50;

// "J" identity parts: seven frame bytes each, printable ones kept, whole
// after the fifth.
constexpr int kIdentPartBytes = 7;
constexpr int kIdentParts = 5;
constexpr uint8_t kFirstPrintable = 31;
constexpr uint8_t kLastPrintable = 127;
// A frame is whole when its eighth byte is the carriage return.
constexpr std::size_t kFrameEnd = 7;
constexpr uint8_t kCarriageReturn = 13;

int frameByte(int i) { return Ups().io.RxBytes[static_cast<std::size_t>(i)]; }

// Readings that come from a ratio are whole numbers.
float scaled(int raw, double num, double den) { return static_cast<float>(RoundHalfEven(raw * num / den)); }

// The one column reader: a frame byte, or a span of the text.
void readColumn(const Column& c, const QString& text, UpsSample& s)
{
    switch (c.format) {
    case Format::Byte: {
        const int raw = c.zeroAtOrBelow >= 0 && frameByte(c.at) <= c.zeroAtOrBelow ? 0 : frameByte(c.at);
        const int whole = (raw * c.num) / c.den;  // the family drops the fraction
        float v = c.whole ? static_cast<float>(whole) : scaled(raw, c.num, c.den);
        s.set(c.into, v < c.zeroBelow ? 0.0f : v);
        break;
    }
    case Format::Number: {
        // A field that does not read as a number (dashes) keeps its reading.
        double v = 0;
        if (ReadsAsNumber(text.mid(c.at, c.width), &v))
            s.set(c.into, static_cast<float>(v));
        break;
    }
    case Format::Text: s.set(c.into, text.mid(c.at, c.width)); break;
    }
}

// A frame byte, or a character of the text; -1 past its end.
template <typename Raw>
void readBits(std::span<const StatusBit> bits, Raw raw, UpsSample& s)
{
    for (const StatusBit& b : bits) {
        const int r = raw(b.at);
        s.set(b.flag, (r >= 0 && (r & b.mask) == b.value) == b.equal);
    }
}

int chargeBy(const ChargeRule& r, int raw) { return raw < r.from ? 0 : ((raw - r.from + 1) * 100) / r.div; }

void readFrame(const FrameDialect& d, UpsSample& s)
{
    for (const Column& c : d.columns)
        readColumn(c, QString(), s);
    s.set(Field::Temperature, 0.0f);  // no frame carries one
    s.set(Flag::InputOk, s.reading(Field::InVolt) >= kInputPresentVolts);
    // Taken from the frame, before the on-battery figures replace it.
    const bool outputOn = s.reading(Field::OutVolt) > d.outputOnAbove;
    s.set(Flag::OutputOn, outputOn);
    if (outputOn && d.outVoltWhenOn > 0)
        s.set(Field::OutVolt, d.outVoltWhenOn);
    readBits(d.bits, frameByte, s);
    const bool failed = !s.flag(Flag::UtilityOk);
    if (failed) {
        s.set(Field::OutVolt, kOnBatteryOutVolts);
        s.set(Field::InVolt, 0.0f);
        s.set(Field::Frequency, kOnBatteryHertz);
    }
    const ChargeRule& rule = failed ? d.chargeOnBattery : d.chargeOnUtility;
    if (rule.div != 0)
        s.set(Field::BattCharge, static_cast<float>(std::min(chargeBy(rule, frameByte(d.batteryByte)), 100)));
    s.link = LinkNews::Good;
}

void readLine(const LineDialect& d, const QString& line, UpsSample& s)
{
    for (const Column& c : d.columns)
        readColumn(c, line, s);
    s.set(Flag::InputOk, s.reading(Field::InVolt) >= kInputPresentVolts);
    s.set(Flag::OutputOn, s.reading(Field::OutVolt) > d.outputOnAbove);
    readBits(
        d.bits, [&](int at) { return at < line.size() ? static_cast<int>(line.at(at).unicode()) : -1; }, s);
    NoteBatteryReading(s.reading(Field::BattVolt), s.flag(Flag::UtilityOk), CurrentLink().ModelKey);
    s.link = LinkNews::Good;
}

// A numeric field holds a number, or only dashes and points where a unit has
// no such reading ("--.-" for the temperature of one without a sensor); the
// decoder leaves such a reading as it was. Anything else is a broken line.
bool wellFormedNumber(const QString& field)
{
    const auto numberChar = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || u == '.' || u == '+' || u == '-' || u == 'e' || u == 'E' || u == ' ';
    };
    if (!std::all_of(field.begin(), field.end(), numberChar))
        return false;
    if (ReadsAsNumber(field))
        return true;
    const QString t = field.trimmed();
    return t.contains(QLatin1Char('-')) &&
           std::all_of(t.begin(), t.end(), [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('.'); });
}

bool acceptLine(const LineDialect& d, const QString& reply)
{
    const auto n = static_cast<qsizetype>(d.picture.size());
    if (reply.size() < n || reply.size() > n + d.tail)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char p = d.picture[static_cast<std::size_t>(i)];
        const char16_t c = reply.at(i).unicode();
        if (p == 'B' ? (c != '0' && c != '1') : (p != 'N' && c != static_cast<char16_t>(p)))
            return false;
    }
    return std::all_of(d.columns.begin(), d.columns.end(),
                       [&](const Column& c) { return wellFormedNumber(reply.mid(c.at, c.width)); });
}

void readColumns(const IdentityRule& r, const QString& text, UpsSample& s)
{
    for (const Column& c : r.columns)
        readColumn(c, text, s);
}

// The parts of a "J" identity, from the frame bytes, over several replies.
void collectPart(const IdentityRule& r, UpsSample& s)
{
    if (!Ups().cycle.IdentCollecting) {
        Ups().cycle.IdentCollecting = true;
        Ups().cycle.IdentText.clear();
        Ups().cycle.IdentReplies = 0;
    }
    for (int i = 0; i < kIdentPartBytes; ++i) {
        const uint8_t c = Ups().io.RxBytes[static_cast<std::size_t>(i)];
        if (c >= kFirstPrintable && c <= kLastPrintable)
            Ups().cycle.IdentText.append(QChar(c));
    }
    Ups().cycle.IdentReplies += 1;
    if (Ups().cycle.IdentReplies >= kIdentParts) {
        readColumns(r, Ups().cycle.IdentText.mid(r.skip), s);
        Ups().cycle.IdentCollecting = false;
    }
    Ups().io.RxBytes[kFrameEnd] = 0;  // not a status frame
    Ups().cycle.IdentArmed = true;    // ask again while the name is still missing
}

// The words up to the second comma, each comma a blank; fewer than two
// commas: nothing.
void readCommaWords(const QString& reply, UpsSample& s)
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
        s.set(Field::ModelName, name);
}

void readIdentityRule(const IdentityRule& r, const QString& reply, UpsSample& s)
{
    switch (r.form) {
    case IdentityForm::Columns:
        if (r.length ? reply.size() != r.length : reply.isEmpty())
            return;
        if (r.lead && !reply.startsWith(QLatin1Char(r.lead)))
            return;
        readColumns(r, reply, s);
        break;
    case IdentityForm::CommaWords: readCommaWords(reply, s); break;
    case IdentityForm::Collected: collectPart(r, s); break;
    case IdentityForm::Fixed: {
        constexpr Field kFields[] = {Field::Manufacturer, Field::ModelName, Field::Revision};
        for (std::size_t i = 0; i < r.fixed.size(); ++i)
            s.set(kFields[i], QString::fromLatin1(r.fixed[i]));
        break;
    }
    }
}

void commitIdentity(Family f, const char* sent, const QString& reply)
{
    FamilyRow(f).identity(QString::fromLatin1(sent), reply, true);
}

}  // namespace

bool FamilyInfo::accepts(const QString& reply) const
{
    if (!dialect)
        return false;
    // A frame carries no checksum, each data byte may take any value, and
    // the status bits this program does not read carry indications of their
    // own: the closing carriage return is all that tells a frame from noise.
    if (dialect->frame)
        return Ups().io.RxBytes[kFrameEnd] == kCarriageReturn;
    return dialect->line && acceptLine(*dialect->line, reply);
}

void FamilyInfo::read(const QString& reply, UpsSample& s) const
{
    if (!dialect)
        return;
    if (dialect->frame)
        readFrame(*dialect->frame, s);
    else if (dialect->line)
        readLine(*dialect->line, reply, s);
}

// Identity replies are looked at only when the last send asked for them.
void FamilyInfo::readIdentity(const QString& sent, const QString& reply, bool serial, UpsSample& s) const
{
    if (!dialect)
        return;
    for (const IdentityRule& r : dialect->identity) {
        if ((r.sent && sent != QLatin1String(r.sent)) || (r.serialOnly && !serial))
            continue;
        readIdentityRule(r, reply, s);
        return;
    }
}

void FamilyInfo::decode(const QString& reply) const
{
    UpsSample s;
    read(reply, s);
    CommitSample(s);
}

void FamilyInfo::identity(const QString& sent, const QString& reply, bool serial) const
{
    UpsSample s;
    readIdentity(sent, reply, serial, s);
    CommitSample(s);
}

double RoundHalfEven(double v) { return std::nearbyint(v); }

namespace {

// Digits with at most one point between them, as nearly every reading is:
// std::from_chars rounds exactly as the general conversion does, at a small
// part of its cost (the decoders read each column twice a poll).
bool plainDecimal(const QString& t, double* d)
{
    std::array<char, 32> buf{};
    if (t.size() >= static_cast<qsizetype>(buf.size()))
        return false;
    bool point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t u = t.at(i).unicode();
        if (u == '.' && !point && i > 0 && i + 1 < t.size())
            point = true;
        else if (u < '0' || u > '9')
            return false;
        buf[static_cast<std::size_t>(i)] = static_cast<char>(u);
    }
    const char* end = buf.data() + t.size();
    const auto [at, ec] = std::from_chars(buf.data(), end, *d);
    return ec == std::errc() && at == end;
}

}  // namespace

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
    double d = 0;
    bool ok = plainDecimal(t, &d);
    if (!ok)
        d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > FLT_MAX)
        return false;
    if (value)
        *value = d;
    return true;
}

void DecodeVesperaFrame(const QString& reply) { FamilyRow(Family::Vespera).decode(reply); }
void DecodeSmartFrame(const QString& reply) { FamilyRow(Family::SmartFrame).decode(reply); }
void DecodeBackup2Frame(const QString& reply) { FamilyRow(Family::Backup2).decode(reply); }
void DecodeStatusLine(const QString& line) { FamilyRow(Family::Backup).decode(line); }
bool AcceptStatusLine(const QString& reply) { return FamilyRow(Family::Backup).accepts(reply); }

void DecodeIdentity26(const QString& reply) { commitIdentity(Family::Backup2, "I", reply); }
void DecodeBackupIdentity(const QString& reply) { commitIdentity(Family::Backup, "I", reply); }
void DecodeMdIdentity(const QString& reply) { commitIdentity(Family::OnLine, "MD", reply); }

}  // namespace ups
