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

// Counts stop here so they never overflow in a run of months.
constexpr int32_t kCountCap = 1000;

// The network's own protocol never asks; without one it goes the serial way.
bool onSerial() { return PolledPath() != LinkPath::Usb; }

int readGeneric(const FamilyInfo& fam, int interval)
{
    QString reply;
    if (Ups().io.ReadPending) {
        const std::optional<QString> got = ReadFromUps();
        if (got) {
            reply = *got;
            interval = fam.ms.afterRead;
        } else {
            interval = fam.ms.afterUsbFailure;
            Ups().cycle.MissCount = fam.ms.missesAfterUsbFailure;
        }
    }
    if (Ups().io.GotReply)
        interval = fam.ms.replied;
    else if (!Ups().flags.CommOk)
        interval = fam.ms.silent;
    Ups().io.ReadPending = false;

    // Whatever the identity reply and the status reply say goes in as one
    // sample.
    UpsSample sample;
    sample.atMs = clock::monotonicMs();
    sample.lossClearsCharge = fam.lostLinkClearsCharge;
    fam.readIdentity(Ups().io.SentCommand, reply, onSerial(), sample);
    Ups().io.SentCommand.clear();
    if (fam.accepts(reply))
        fam.read(reply, sample);
    else if (!Ups().io.CommandSent)
        sample.link = LinkNews::Miss;
    CommitSample(sample);
    if (fam.binaryFrame())
        std::fill(Ups().io.RxBytes.begin(), Ups().io.RxBytes.begin() + 11, uint8_t{0});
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
    if (fam.own || !Ups().io.ReadPending)
        return false;
    return onSerial() ? SerialReplyComplete() : UsbReplyWaiting();
}

bool CountEventRound()
{
    UpsState& u = Ups();
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    if (fam.own && !fam.own->eventRoundDue()) {
        u.publish();
        return false;
    }
    u.cycle.CycleCount = std::min(u.cycle.CycleCount + 1, kCountCap);
    u.cycle.PollCount = std::min(u.cycle.PollCount, kCountCap);
    u.publish();
    return true;
}

bool NoLinkByThirdCycle()
{
    UpsState& u = Ups();
    u.cycle.PollCount = std::min(u.cycle.PollCount, kCountCap);
    if (u.cycle.CycleCount != 3 || u.status.LinkState != 0)
        return false;
    u.cycle.CycleCount = 4;
    u.flags.CommOk = kFalse;
    u.publish();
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
    const bool wanted = Ups().status.ModelName.isEmpty() && Ups().cycle.IdentArmed && Ups().io.PendingCommand.isEmpty();
    if (wanted) {
        Ups().io.PendingCommand = QString::fromLatin1(onSerial() ? fam.identSerial : fam.identUsb);
        Ups().cycle.IdentArmed = false;
        const int ms = onSerial() ? fam.ms.identSerial : fam.ms.identUsb;
        if (ms > 0)
            interval = ms;
    }
    if (fam.binaryFrame() || wanted)
        Ups().io.SentCommand = Ups().io.PendingCommand;
    SendToUps(QString::fromLatin1(fam.pollQuery));
}

void PollCycle()
{
    const int last = PollInterval();
    ReviveSerial(last);
    int interval = ReadReply(last);
    CountEventRound();
    NoLinkByThirdCycle();
    SendNext(interval);
    SetPollInterval(interval);
}

int PollInterval() { return Ups().cycle.intervalMs; }
void SetPollInterval(int ms) { Ups().cycle.intervalMs = ms; }

}  // namespace ups
