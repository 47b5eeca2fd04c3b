#include "link/linkstate.h"

#include "link/sample.h"

namespace ups {

void BeginMonitoring()
{
    IdentCollecting = false;
    PollCount = 0;
    CycleCount = 0;
    UpsFlags.CommOk = kFalse;
    UpsFlags.UtilityOk = kTrue;
}

void MarkBatteryLow() { UpsFlags.BattLow = kTrue; }

ScratchLinkState::ScratchLinkState()
    : status_(UpsStatus), flags_(UpsFlags), rx_(RxBytes), miss_(MissCount), polls_(PollCount), armed_(IdentArmed),
      collecting_(IdentCollecting), saidLow_(UpsSaidBattLow), replies_(IdentReplies), identText_(IdentText)
{
    UpsStatus = {};
    UpsFlags = {};
    RxBytes.fill(0);
}

ScratchLinkState::~ScratchLinkState()
{
    UpsStatus = status_;
    UpsFlags = flags_;
    RxBytes = rx_;
    MissCount = miss_;
    PollCount = polls_;
    IdentArmed = armed_;
    IdentCollecting = collecting_;
    UpsSaidBattLow = saidLow_;
    IdentReplies = replies_;
    IdentText = identText_;
}

}  // namespace ups
