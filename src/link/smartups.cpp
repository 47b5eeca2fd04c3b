#include "link/smartups.h"

#include "link/decoders.h"
#include "link/linkio.h"
#include "link/sample.h"
#include "link/status.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>

namespace ups {
namespace {

// How the reply to a query is read.
enum class Reply {
    Sync,        // "SM", else a missed sync
    Status,      // a status code of `length` characters
    InputVolts,  // a number of `length` characters; also sets InputOk
    Fixed,       // a number of `length` characters
    Number,      // any number
    Text,        // text of at least `length` characters
};

struct SmartItem {
    const char* query;
    Reply kind;
    Field into;
    qsizetype length;
    // The characters a well-formed reply is made of; nullptr: any.
    const char* alphabet;
};

// A status code is a byte in hexadecimal; noise of the right length is not.
constexpr const char* kHex = "0123456789ABCDEFabcdef";

// The rotation, one query per cycle; step n decodes the reply to item n - 1.
// clang-format off
constexpr std::array<SmartItem, 12> kRotation{{
    {"Y",    Reply::Sync,       Field::None,         0,  nullptr},
    {"Q",    Reply::Status,     Field::None,         2,  kHex},
    {"L",    Reply::InputVolts, Field::InVolt,       5,  nullptr},
    {"O",    Reply::Fixed,      Field::OutVolt,      5,  nullptr},
    {"P",    Reply::Fixed,      Field::LoadPct,      5,  nullptr},
    {"B",    Reply::Number,     Field::BattVolt,     0,  nullptr},
    {"f",    Reply::Number,     Field::BattCharge,   0,  nullptr},
    {"F",    Reply::Number,     Field::Frequency,    0,  nullptr},
    {"C",    Reply::Number,     Field::Temperature,  0,  nullptr},
    {"\x01", Reply::Text,       Field::ModelName,    13, nullptr},
    {"c",    Reply::Text,       Field::Manufacturer, 8,  nullptr},
    {"n",    Reply::Text,       Field::Revision,     12, nullptr},
}};
// clang-format on

// What a status code says; the utility is on, off, read from the input
// voltage, or left as it was.
enum class Utility { On, Off, FromInput, Keep };
struct StatusCode {
    const char* code;
    Utility utility;
    bool outputOn, selfTest, fault, battLow;
};
// clang-format off
constexpr std::array<StatusCode, 11> kStatusCodes{{
    {"08", Utility::On,        true,  false, false, false},
    {"0A", Utility::On,        true,  false, false, false},
    {"0C", Utility::On,        true,  false, false, false},
    {"00", Utility::FromInput, false, false, false, false},
    {"02", Utility::FromInput, false, false, false, false},
    {"04", Utility::FromInput, false, false, false, false},
    {"10", Utility::Off,       true,  false, false, false},
    {"11", Utility::Off,       true,  true,  false, false},
    {"88", Utility::Off,       false, false, true,  false},
    {"20", Utility::Keep,      true,  false, false, false},
    {"50", Utility::Keep,      true,  false, false, true},
}};
// clang-format on

bool madeOf(const QString& reply, const char* alphabet)
{
    return !alphabet ||
           std::all_of(reply.begin(), reply.end(), [&](QChar c) { return QLatin1String(alphabet).contains(c); });
}

// True when the reply was taken.
bool takeFixed(const QString& reply, const SmartItem& item, UpsSample& s, bool extraRead)
{
    double v = 0;
    if (reply.size() == item.length) {
        if (!ReadsAsNumber(reply, &v))
            return false;  // five characters that are no number: ignored
        s.set(item.into, static_cast<float>(v));
        return true;
    }
    Ups().io.SmartStep = 0;
    if (extraRead)
        ReadFromUps();  // empties what is left of a broken reply
    return false;
}

void takeNumber(const QString& reply, const SmartItem& item, UpsSample& s)
{
    double v = 0;
    if (ReadsAsNumber(reply, &v))
        s.set(item.into, static_cast<float>(v));
    else
        Ups().io.SmartStep = 0;
}

void takeText(const QString& reply, const SmartItem& item, UpsSample& s)
{
    if (reply.size() >= item.length)
        s.set(item.into, reply);
    else
        Ups().io.SmartStep = 0;
}

constexpr float kInputPresentVolts = 50;

// What a two-character status code says.
void readStatus(const QString& code, UpsSample& s)
{
    if (code.size() != 2)
        return;
    // The rotation counts its polls by event rounds.
    s.link = LinkNews::GoodUncounted;
    for (const StatusCode& c : kStatusCodes) {
        if (code != QLatin1String(c.code))
            continue;
        if (c.utility == Utility::FromInput)
            s.set(Flag::UtilityOk, s.reading(Field::InVolt) >= kInputPresentVolts);
        else if (c.utility != Utility::Keep)
            s.set(Flag::UtilityOk, c.utility == Utility::On);
        s.set(Flag::OutputOn, c.outputOn);
        s.set(Flag::SelfTest, c.selfTest);
        s.set(Flag::UpsFault, c.fault);
        s.set(Flag::BattLow, c.battLow);
        return;
    }
    // An unknown code leaves the utility and the output as they were.
    s.set(Flag::SelfTest, false);
    s.set(Flag::UpsFault, false);
    s.set(Flag::BattLow, false);
}

}  // namespace

QString PollSmartUps()
{
    const int32_t step = Ups().io.SmartStep;
    Ups().io.SmartStep += 1;
    if (step >= 0 && step < static_cast<int32_t>(kRotation.size()))
        return QString::fromLatin1(kRotation[static_cast<size_t>(step)].query);
    return {};
}

void ApplySmartStatus(const QString& code)
{
    UpsSample s;
    readStatus(code, s);
    CommitSample(s);
}

void DecodeSmartReply(const QString& reply)
{
    // Step 0, or 30 after a queued command, decodes nothing.
    if (Ups().io.SmartStep < 1 || Ups().io.SmartStep > static_cast<int32_t>(kRotation.size()))
        return;
    const SmartItem& item = kRotation[static_cast<size_t>(Ups().io.SmartStep - 1)];
    UpsSample s;
    s.atMs = clock::monotonicMs();
    switch (item.kind) {
    case Reply::Sync:
        if (reply != QLatin1String("SM"))
            s.link = LinkNews::Miss;
        break;
    case Reply::Status:
        if (reply.size() == item.length && madeOf(reply, item.alphabet))
            readStatus(reply, s);
        else
            Ups().io.SmartStep = 0;
        break;
    case Reply::InputVolts:
        if (takeFixed(reply, item, s, true))
            s.set(Flag::InputOk, s.reading(Field::InVolt) >= kInputPresentVolts);
        break;
    case Reply::Fixed: takeFixed(reply, item, s, false); break;
    case Reply::Number: takeNumber(reply, item, s); break;
    case Reply::Text: takeText(reply, item, s); break;
    }
    CommitSample(s);
}

int SmartReadAndDecode()
{
    QString reply;
    if (Ups().io.ReadPending)
        reply = ReadFromUps().value_or(QString());
    DecodeSmartReply(reply);
    int interval = 250;
    if ((!Ups().flags.CommOk || !Ups().io.GotReply) && Ups().cycle.PollCount > 3)
        interval = 3000;
    if (Ups().io.SmartAlert) {
        Ups().io.SmartAlert = false;
        Ups().io.SmartStep = 1;
    }
    if (Ups().io.SmartStep > 8)
        Ups().io.SmartStep = 1;
    if (reply.isEmpty())
        Ups().io.SmartStep = 0;
    return interval;
}

bool SmartSyncAnswered(const QString& reply)
{
    QString r = reply;
    while (r.endsWith(QLatin1Char('\r')) || r.endsWith(QLatin1Char('\n')))
        r.chop(1);
    return r == QLatin1String("SM");
}

bool SmartEventRoundDue()
{
    Ups().cycle.SmartRound += 1;
    const bool due =
        Ups().cycle.SmartRound > 8 || (Ups().cycle.PollCount > 3 && (!Ups().flags.CommOk || !Ups().io.GotReply));
    if (!due)
        return false;
    Ups().cycle.SmartRound = 0;
    Ups().cycle.PollCount += 1;
    return true;
}

void SmartSend(int& interval)
{
    if (Ups().cycle.PollCount > 1 && Ups().flags.CommOk && Ups().io.SmartStep > 0) {
        if (Ups().status.ModelName.isEmpty()) {
            Ups().io.SmartStep = 9;
            interval = 1000;
        } else if (Ups().status.Manufacturer.isEmpty()) {
            Ups().io.SmartStep = 10;
            interval = 1000;
        } else if (Ups().status.Revision.isEmpty()) {
            Ups().io.SmartStep = 11;
            interval = 1000;
        }
    }
    SendToUps(PollSmartUps());
}

}  // namespace ups
