#include "link/smartups.h"

#include "link/decoders.h"
#include "link/linkio.h"
#include "link/status.h"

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
    float UpsStatusRec::*number;
    QString UpsStatusRec::*text;
    qsizetype length;
    // The characters a well-formed reply is made of; nullptr: any.
    const char* alphabet;
};

// A status code is a byte in hexadecimal; noise of the right length is not.
constexpr const char* kHex = "0123456789ABCDEFabcdef";

// The rotation, one query per cycle; step n decodes the reply to item n - 1.
// clang-format off
constexpr std::array<SmartItem, 12> kRotation{{
    {"Y",    Reply::Sync,       nullptr,                    nullptr,                    0,  nullptr},
    {"Q",    Reply::Status,     nullptr,                    nullptr,                    2,  kHex},
    {"L",    Reply::InputVolts, &UpsStatusRec::InVolt,      nullptr,                    5,  nullptr},
    {"O",    Reply::Fixed,      &UpsStatusRec::OutVolt,     nullptr,                    5,  nullptr},
    {"P",    Reply::Fixed,      &UpsStatusRec::LoadPct,     nullptr,                    5,  nullptr},
    {"B",    Reply::Number,     &UpsStatusRec::BattVolt,    nullptr,                    0,  nullptr},
    {"f",    Reply::Number,     &UpsStatusRec::BattCharge,  nullptr,                    0,  nullptr},
    {"F",    Reply::Number,     &UpsStatusRec::Frequency,   nullptr,                    0,  nullptr},
    {"C",    Reply::Number,     &UpsStatusRec::Temperature, nullptr,                    0,  nullptr},
    {"\x01", Reply::Text,       nullptr,                    &UpsStatusRec::ModelName,    13, nullptr},
    {"c",    Reply::Text,       nullptr,                    &UpsStatusRec::Manufacturer, 8,  nullptr},
    {"n",    Reply::Text,       nullptr,                    &UpsStatusRec::Revision,     12, nullptr},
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
bool takeFixed(const QString& reply, qsizetype length, float& into, bool extraRead)
{
    double v = 0;
    if (reply.size() == length) {
        if (!ReadsAsNumber(reply, &v))
            return false;  // five characters that are no number: ignored
        into = static_cast<float>(v);
        return true;
    }
    SmartStep = 0;
    if (extraRead)
        ReadFromUps();  // empties what is left of a broken reply
    return false;
}

void takeNumber(const QString& reply, float& into)
{
    double v = 0;
    if (ReadsAsNumber(reply, &v))
        into = static_cast<float>(v);
    else
        SmartStep = 0;
}

void takeText(const QString& reply, qsizetype minLen, QString& into)
{
    if (reply.size() >= minLen)
        into = reply;
    else
        SmartStep = 0;
}

void missedSync()
{
    MissCount += 1;
    if (MissCount >= 3) {
        ClearReadings();
        UpsStatus.BattCharge = 0;
    }
}

}  // namespace

QString PollSmartUps()
{
    const int32_t step = SmartStep;
    SmartStep += 1;
    if (step >= 0 && step < static_cast<int32_t>(kRotation.size()))
        return QString::fromLatin1(kRotation[static_cast<size_t>(step)].query);
    return {};
}

void ApplySmartStatus(const QString& code)
{
    if (code.size() != 2)
        return;
    IdentArmed = true;
    MissCount = 0;
    UpsFlags.CommOk = kTrue;
    UpsStatus.LinkState = kLinkGood;

    for (const StatusCode& c : kStatusCodes) {
        if (code != QLatin1String(c.code))
            continue;
        if (c.utility == Utility::FromInput)
            UpsFlags.UtilityOk = vb(UpsStatus.InVolt >= 50);
        else if (c.utility != Utility::Keep)
            UpsFlags.UtilityOk = vb(c.utility == Utility::On);
        UpsFlags.OutputOn = vb(c.outputOn);
        UpsFlags.SelfTest = vb(c.selfTest);
        UpsFlags.UpsFault = vb(c.fault);
        UpsFlags.BattLow = vb(c.battLow);
        return;
    }
    // An unknown code leaves the utility and the output as they were.
    UpsFlags.SelfTest = kFalse;
    UpsFlags.UpsFault = kFalse;
    UpsFlags.BattLow = kFalse;
}

void DecodeSmartReply(const QString& reply)
{
    // Step 0, or 30 after a queued command, decodes nothing.
    if (SmartStep < 1 || SmartStep > static_cast<int32_t>(kRotation.size()))
        return;
    const SmartItem& item = kRotation[static_cast<size_t>(SmartStep - 1)];
    switch (item.kind) {
    case Reply::Sync:
        if (reply != QLatin1String("SM"))
            missedSync();
        break;
    case Reply::Status:
        if (reply.size() == item.length && madeOf(reply, item.alphabet))
            ApplySmartStatus(reply);
        else
            SmartStep = 0;
        break;
    case Reply::InputVolts:
        if (takeFixed(reply, item.length, UpsStatus.*item.number, true))
            UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
        break;
    case Reply::Fixed: takeFixed(reply, item.length, UpsStatus.*item.number, false); break;
    case Reply::Number: takeNumber(reply, UpsStatus.*item.number); break;
    case Reply::Text: takeText(reply, item.length, UpsStatus.*item.text); break;
    }
}

int SmartReadAndDecode()
{
    QString reply;
    if (ReadPending)
        reply = ReadFromUps().value_or(QString());
    DecodeSmartReply(reply);
    int interval = 250;
    if ((!UpsFlags.CommOk || !GotReply) && PollCount > 3)
        interval = 3000;
    if (SmartAlert) {
        SmartAlert = false;
        SmartStep = 1;
    }
    if (SmartStep > 8)
        SmartStep = 1;
    if (reply.isEmpty())
        SmartStep = 0;
    return interval;
}

bool SmartEventRoundDue()
{
    SmartRound += 1;
    const bool due = SmartRound > 8 || (PollCount > 3 && (!UpsFlags.CommOk || !GotReply));
    if (!due)
        return false;
    SmartRound = 0;
    PollCount += 1;
    return true;
}

void SmartSend(int& interval)
{
    if (PollCount > 1 && UpsFlags.CommOk && SmartStep > 0) {
        if (UpsStatus.ModelName.isEmpty()) {
            SmartStep = 9;
            interval = 1000;
        } else if (UpsStatus.Manufacturer.isEmpty()) {
            SmartStep = 10;
            interval = 1000;
        } else if (UpsStatus.Revision.isEmpty()) {
            SmartStep = 11;
            interval = 1000;
        }
    }
    SendToUps(PollSmartUps());
}

}  // namespace ups
