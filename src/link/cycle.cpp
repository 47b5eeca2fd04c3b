#include "link/cycle.h"
#include "link/settings.h"

#include "link/commands.h"
#include "link/families.h"
#include "link/linkio.h"
#include "link/sample.h"
#include "link/status.h"
#include "link/usblink.h"
#include "platform/clock.h"
#include "platform/serialport.h"

#include <algorithm>

namespace ups {
namespace {

// A fresh start polls at the rate of a good link.
constexpr int kFirstIntervalMs = 500;
// Counts stop here so they never overflow in a run of months.
constexpr int32_t kCountCap = 1000;

int lastInterval = kFirstIntervalMs;

// The network's own protocol never asks; without one it goes the serial way.
bool onSerial() { return PolledPath() != LinkPath::Usb; }

int readGeneric(const FamilyInfo& fam, int interval)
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

    // Whatever the identity reply and the status reply say goes in as one
    // sample.
    UpsSample sample;
    sample.atMs = clock::monotonicMs();
    sample.lossClearsCharge = fam.lostLinkClearsCharge;
    fam.readIdentity(SentCommand, reply, onSerial(), sample);
    SentCommand.clear();
    if (fam.accepts(reply))
        fam.read(reply, sample);
    else if (!CommandSent)
        sample.link = LinkNews::Miss;
    CommitSample(sample);
    if (fam.binaryFrame())
        std::fill(RxBytes.begin(), RxBytes.begin() + 11, uint8_t{0});
    return interval;
}

}  // namespace

int ReadReply(int interval)
{
    // An exchange still under way at the tick has missed its reply.
    SettleUsb(true);
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    return fam.own ? fam.own->readAndDecode() : readGeneric(fam, interval);
}

bool ReplyComplete()
{
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    if (fam.own || !ReadPending)
        return false;
    return onSerial() ? SerialReplyComplete() : UsbReplyWaiting();
}

bool CountEventRound()
{
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    if (fam.own && !fam.own->eventRoundDue())
        return false;
    CycleCount = std::min(CycleCount + 1, kCountCap);
    PollCount = std::min(PollCount, kCountCap);
    return true;
}

bool NoLinkByThirdCycle()
{
    PollCount = std::min(PollCount, kCountCap);
    if (CycleCount != 3 || UpsStatus.LinkState != 0)
        return false;
    CycleCount = 4;
    UpsFlags.CommOk = kFalse;
    return true;
}

void SendNext(int& interval)
{
    Commands().refill();
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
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

void PollCycle()
{
    ReviveSerial(lastInterval);
    int interval = ReadReply(lastInterval);
    CountEventRound();
    NoLinkByThirdCycle();
    SendNext(interval);
    lastInterval = interval;
}

int PollInterval() { return lastInterval; }
void SetPollInterval(int ms) { lastInterval = ms; }

void ResetCycle() { lastInterval = kFirstIntervalMs; }

}  // namespace ups
