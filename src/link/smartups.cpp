#include "link/smartups.h"

#include "link/decoders.h"
#include "link/linkio.h"
#include "link/status.h"

#include <array>

namespace ups {
namespace {

constexpr std::array<const char*, 12> kRotation{
    "Y", "Q", "L", "O", "P", "B", "f", "F", "C", "\x01", "c", "n",
};

// True when the reply was taken.
bool takeFixed(const QString& reply, float& into, bool extraRead)
{
    double v = 0;
    if (reply.size() == 5) {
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
        return QString::fromLatin1(kRotation[static_cast<size_t>(step)]);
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

    auto set = [](int utility, bool out, bool test, bool fault, bool low) {
        if (utility >= 0)
            UpsFlags.UtilityOk = vb(utility != 0);
        UpsFlags.OutputOn = vb(out);
        UpsFlags.SelfTest = vb(test);
        UpsFlags.UpsFault = vb(fault);
        UpsFlags.BattLow = vb(low);
    };
    constexpr int kKeep = -1;
    if (code == QLatin1String("08") || code == QLatin1String("0A") || code == QLatin1String("0C"))
        set(1, true, false, false, false);
    else if (code == QLatin1String("00") || code == QLatin1String("02") || code == QLatin1String("04"))
        set(UpsStatus.InVolt >= 50 ? 1 : 0, false, false, false, false);
    else if (code == QLatin1String("10"))
        set(0, true, false, false, false);
    else if (code == QLatin1String("11"))
        set(0, true, true, false, false);
    else if (code == QLatin1String("88"))
        set(0, false, false, true, false);
    else if (code == QLatin1String("20"))
        set(kKeep, true, false, false, false);
    else if (code == QLatin1String("50"))
        set(kKeep, true, false, false, true);
    else {
        UpsFlags.SelfTest = kFalse;
        UpsFlags.UpsFault = kFalse;
        UpsFlags.BattLow = kFalse;
    }
}

void DecodeSmartReply(const QString& reply)
{
    switch (SmartStep) {
    case 1:
        if (reply != QLatin1String("SM"))
            missedSync();
        break;
    case 2:
        if (reply.size() == 2)
            ApplySmartStatus(reply);
        else
            SmartStep = 0;
        break;
    case 3:
        if (takeFixed(reply, UpsStatus.InVolt, true))
            UpsFlags.InputOk = vb(UpsStatus.InVolt >= 50);
        break;
    case 4:
        takeFixed(reply, UpsStatus.OutVolt, false);
        break;
    case 5:
        takeFixed(reply, UpsStatus.LoadPct, false);
        break;
    case 6:
        takeNumber(reply, UpsStatus.BattVolt);
        break;
    case 7:
        takeNumber(reply, UpsStatus.BattCharge);
        break;
    case 8:
        takeNumber(reply, UpsStatus.Frequency);
        break;
    case 9:
        takeNumber(reply, UpsStatus.Temperature);
        break;
    case 10:
        takeText(reply, 13, UpsStatus.ModelName);
        break;
    case 11:
        takeText(reply, 8, UpsStatus.Manufacturer);
        break;
    case 12:
        takeText(reply, 12, UpsStatus.Revision);
        break;
    default:
        break;  // step 0, or 30 after a queued command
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
