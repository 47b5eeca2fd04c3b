/*
 * UpsState turns its records into snapshots; publish dates each derived fact, keeping its start
 * time from the previous published snapshot. Ups() returns the UpsState installed by a live
 * UseUps, else the monitored one. ClearReadings and MarkLinkGood are the link's two outcomes.
 */
#include "link/status.h"

#include "link/commands.h"
#include "link/linkio.h"
#include "link/linkstate.h"
#include "link/sample.h"
#include "link/settings.h"
#include "link/upsstate.h"
#include "link/usblink.h"
#include "platform/clock.h"

namespace ups {
namespace {

// When a fact began: kept while it holds, -1 while it does not.
qint64 since(bool holds, qint64 before, qint64 now)
{
    // With the fact first true at 1000 ms, it yields 1000; a publish at 1500 keeps 1000; once
    // false it yields -1.
    if (!holds)
        return -1;
    return before >= 0 ? before : now;
}

}  // namespace

UpsState::UpsState() : last_(std::make_unique<UpsSample>()) { }
UpsState::~UpsState() = default;

UpsSnapshot UpsState::snapshot() const
{
    UpsSnapshot s = published_;
    // Taken from the previous snapshot before this poll's flags overwrite it.
    s.prevFlags = published_.flags;
    s.status = status;
    s.flags = flags;
    s.onBattery = OnBattery(flags);
    s.batteryLow = flags.BattLow != kFalse;
    s.commLost = flags.CommOk == kFalse;
    s.statusWords = StatusWords(flags, false);
    s.pollCount = cycle.PollCount;
    s.cycleCount = cycle.CycleCount;
    return s;
}

void UpsState::publish()
{
    UpsSnapshot s = snapshot();
    s.atMs = clock::monotonicMs();
    s.onBatterySinceMs = since(s.onBattery, published_.onBatterySinceMs, s.atMs);
    s.batteryLowSinceMs = since(s.batteryLow, published_.batteryLowSinceMs, s.atMs);
    s.commLostSinceMs = since(s.commLost, published_.commLostSinceMs, s.atMs);
    published_ = std::move(s);
    emit published(published_);
}

UpsState& Ups()
{
    MonitoredLink& link = MonitoredLink::get();
    // A non-null override set by UseUps takes precedence over the monitor's own state.
    return link.used ? *link.used : link.ups;
}

// Keeping the slot's earlier value lets nested UseUps objects restore in reverse order.
UseUps::UseUps(UpsState& s) : slot_(&MonitoredLink::get().used), previous_(*slot_) { *slot_ = &s; }
UseUps::~UseUps() { *slot_ = previous_; }

// BattCharge is left untouched; CommitSample decides it.
void ClearReadings()
{
    UpsState& u = Ups();
    u.status.InVolt = 0;
    u.status.OutVolt = 0;
    u.status.BattVolt = 0;
    u.status.LoadPct = 0;
    u.status.Frequency = 0;
    u.status.Temperature = 0;
    u.flags.CommOk = kFalse;
    u.status.LinkState = 0;
    u.status.ModelName.clear();
    u.status.Revision.clear();
    u.status.Manufacturer.clear();
}

void MarkLinkGood()
{
    UpsState& u = Ups();
    u.cycle.MissCount = 0;
    u.status.LinkState = kLinkGood;
    u.flags.CommOk = kTrue;
    u.cycle.PollCount += 1;
    u.cycle.IdentArmed = true;
}

}  // namespace ups
