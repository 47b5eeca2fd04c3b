#include "link/cycle.h"

#include "link/families.h"
#include "link/linkio.h"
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

void readAndDecode(const FamilyInfo& fam, int& interval)
{
    QString reply;
    if (ReadPending) {
        const std::optional<QString> got = ReadFromUps();
        if (got) {
            reply = *got;
            interval = fam.ms.afterRead;
        } else {
            interval = fam.ms.afterUsbFailure;
            MissCount = fam.ms.missesAfterUsbFailure;
        }
    }
    if (GotReply)
        interval = fam.ms.replied;
    else if (!UpsFlags.CommOk)
        interval = fam.ms.silent;
    ReadPending = false;

    fam.identity(SentCommand, reply, onSerial());
    SentCommand.clear();
    if (fam.accepts(reply)) {
        fam.decode(reply);
    } else if (!CommandSent) {
        MissCount += 1;
        if (MissCount > 2) {
            ClearReadings();
            if (fam.lostLinkClearsCharge)
                UpsStatus.BattCharge = 0;
        }
    }
    if (fam.binaryFrame())
        std::fill(RxBytes.begin(), RxBytes.begin() + 11, uint8_t{0});
}

void eventRound(const FamilyInfo& fam)
{
    if (fam.own && !fam.own->eventRoundDue())
        return;
    CycleCount += 1;
    if (driver->detectEvents() && PollCount > 3)
        driver->showPanel();
}

void queueIdentityAndSend(const FamilyInfo& fam, int& interval)
{
    if (fam.own) {
        fam.own->send(interval);
        return;
    }
    // A command waiting in the slot goes out first; the identity query waits
    // for the next cycle rather than overwrite it.
    const bool wanted = UpsStatus.ModelName.isEmpty() && IdentArmed && PendingCommand.isEmpty();
    if (wanted) {
        PendingCommand = QString::fromLatin1(onSerial() ? fam.identSerial : fam.identUsb);
        IdentArmed = false;
        const int ms = onSerial() ? fam.ms.identSerial : fam.ms.identUsb;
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
    if (fam.own)
        interval = fam.own->readAndDecode();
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
