#include "link/cycle.h"

#include "link/decoders.h"
#include "link/families.h"
#include "link/linkio.h"
#include "link/smartups.h"
#include "link/status.h"
#include "platform/trouble.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

namespace ups {
namespace {

int lastInterval = 500;

CycleDriver linkAlone;
CycleDriver* driver = &linkAlone;

bool onSerial() { return UpsStatus.PortNumber != 0; }

// Identity replies are looked at only when the last send asked for them.
void identityReply(const FamilyInfo& fam, const QString& reply)
{
    if (fam.family == Family::SmartFrame)
        SetSmartFrameIdentity();
    if (SentCommand == QLatin1String("J") && fam.family == Family::Vespera) {
        DecodeIdentJ();
    } else if (SentCommand == QLatin1String("I")) {
        if ((fam.family == Family::Vespera && onSerial()) || fam.family == Family::Backup2)
            DecodeIdentity26(reply);
        else if (fam.family == Family::Backup && !reply.isEmpty())
            DecodeBackupIdentity(reply);
    } else if (SentCommand == QLatin1String("MD") && fam.family == Family::OnLine && !reply.isEmpty()) {
        DecodeMdIdentity(reply);
    }
    SentCommand.clear();
}

void readAndDecode(const FamilyInfo& fam, int& interval)
{
    QString reply;
    if (ReadPending) {
        const std::optional<QString> got = ReadFromUps();
        if (got) {
            reply = *got;
            interval = fam.a;
        } else {
            interval = fam.b;
            MissCount = fam.m;
        }
    }
    if (GotReply)
        interval = fam.c;
    else if (!UpsFlags.CommOk)
        interval = fam.d;
    ReadPending = false;

    identityReply(fam, reply);
    const bool accepted = fam.binaryFrame()
                              ? RxBytes[7] == 13
                              : reply.size() >= 46 && reply.size() <= 49 && reply.startsWith(QLatin1Char('('));
    if (accepted) {
        fam.decode(reply);
    } else if (!CommandSent) {
        MissCount += 1;
        if (MissCount > 2) {
            ClearReadings();
            if (fam.family != Family::Vespera)
                UpsStatus.BattCharge = 0;
        }
    }
    if (fam.binaryFrame())
        std::fill(RxBytes.begin(), RxBytes.begin() + 11, uint8_t{0});
}

void eventRound(const FamilyInfo& fam)
{
    if (fam.family == Family::SmartQuery) {
        SmartRound += 1;
        const bool due = SmartRound > 8 || (PollCount > 3 && (!UpsFlags.CommOk || !GotReply));
        if (!due)
            return;
        SmartRound = 0;
        PollCount += 1;
    }
    CycleCount += 1;
    if (driver->detectEvents() && PollCount > 3)
        driver->showPanel();
}

void queueIdentityAndSend(const FamilyInfo& fam, int& interval)
{
    if (fam.family == Family::SmartQuery) {
        SmartSend(interval);
        return;
    }
    // A command waiting in the slot goes out first; the identity query waits
    // for the next cycle rather than overwrite it.
    const bool wanted = UpsStatus.ModelName.isEmpty() && IdentArmed && PendingCommand.isEmpty();
    if (wanted) {
        PendingCommand = QString::fromLatin1(onSerial() ? fam.identSerial : fam.identUsb);
        IdentArmed = false;
        const int ms = onSerial() ? fam.identSerialMs : fam.identUsbMs;
        if (ms > 0)
            interval = ms;
    }
    if (fam.binaryFrame() || wanted)
        SentCommand = PendingCommand;
    SendToUps(QString::fromLatin1(fam.pollQuery));
}

void cycleSteps(int& interval)
{
    const FamilyInfo& fam = FamilyOf(UpsStatus.ModelKey);

    ReviveSerial(lastInterval);
    if (fam.family == Family::SmartQuery)
        interval = SmartReadAndDecode();
    else
        readAndDecode(fam, interval);

    eventRound(fam);
    PollCount = std::min(PollCount, 1000);
    CycleCount = std::min(CycleCount, 1000);

    // No good reply by the third cycle: say so once.
    if (CycleCount == 3 && UpsStatus.LinkState == 0) {
        CycleCount = 4;
        UpsFlags.CommOk = kFalse;
        driver->noLinkAtStart();
    }

    driver->runDueTask();
    driver->updateTray();
    queueIdentityAndSend(fam, interval);
}

// Nothing in a cycle may stop the polling, yet a fault must leave a trace:
// each kind is said once, not on every cycle it recurs.
void reportFault(const char* kind, const QString& what)
{
    trouble::Raise(QStringLiteral("poll cycle: ") + QLatin1String(kind),
                   QStringLiteral("poll cycle: %1; polling goes on").arg(what));
}

}  // namespace

void SetCycleDriver(CycleDriver* d) { driver = d ? d : &linkAlone; }

int PollInterval() { return lastInterval; }

void ResetCycle() { lastInterval = 500; }

void PollCycle()
{
    CycleDriver* const d = driver;
    if (const std::optional<int> ms = d->stopTimer())
        lastInterval = *ms;
    int interval = lastInterval;
    try {
        cycleSteps(interval);
    } catch (const std::exception& e) {
        reportFault(typeid(e).name(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportFault("unknown", QStringLiteral("an unknown fault"));
    }
    lastInterval = interval;
    d->afterCycle(interval);
    d->startTimer(interval);
}

}  // namespace ups
