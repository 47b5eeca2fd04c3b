// The state of the monitored UPS: the status record, the flags, the link's
// own variables, and the snapshot the link publishes after each poll.
// Everything runs on the UI thread, so nothing is locked.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstddef>
#include <memory>
#include <cstdint>

namespace ups {

// Booleans kept inside the records use the stored form: 0 false, -1 true.
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
inline int16_t vb(bool b) { return b ? kTrue : kFalse; }

// LinkState once a good reply has come.
constexpr int16_t kLinkGood = 12;

struct UpsStatusRec {
    int16_t LinkState = 0;  // 0, or kLinkGood
    QString Manufacturer;
    QString ModelName;
    QString Revision;
    float InVolt = 0;
    float OutVolt = 0;
    float BattVolt = 0;
    float BattCharge = 0;
    float Temperature = 0;
    float LoadPct = 0;
    float Frequency = 0;
};

// Thirteen slots in fixed order so the record copies and compares whole.
struct UpsFlagsRec {
    int16_t UtilityOk = kFalse;
    int16_t OutputOn = kFalse;
    int16_t UpsFault = kFalse;
    int16_t Spare4 = kFalse;  // bypass/boost indication, read by nobody
    int16_t TrimActive = kFalse;
    int16_t BoostActive = kFalse;
    int16_t BattLow = kFalse;
    int16_t ShutdownActive = kFalse;
    int16_t Spare9 = kFalse;  // beeper indication, read by nobody
    int16_t SelfTest = kFalse;
    int16_t CommOk = kFalse;
    int16_t Spare12 = kFalse;  // overload test, read by nobody
    int16_t InputOk = kFalse;
    bool operator==(const UpsFlagsRec&) const = default;
};
static_assert(sizeof(UpsFlagsRec) == 13 * sizeof(int16_t));

// What the link publishes after each poll: a copy of the state, the facts
// derived from the flags, and when each of them began. Readers above the link
// read the last one published (PublishedUps) or keep the one they are given,
// never the link's own state.
struct UpsSnapshot {
    UpsStatusRec status;
    UpsFlagsRec flags;
    UpsFlagsRec prevFlags;  // those of the snapshot before
    // Derived from the flags alone (the UPS's own battery low: protection
    // adds the run-time estimate's).
    bool onBattery = false;
    bool batteryLow = false;
    bool commLost = true;
    QString statusWords;  // without FSD, which the server adds
    // Monotonic clock; -1 while the fact does not hold.
    qint64 atMs = 0;
    qint64 onBatterySinceMs = -1;
    qint64 batteryLowSinceMs = -1;
    qint64 commLostSinceMs = -1;
    // Polls answered and cycles counted since the start (both capped).
    int32_t pollCount = 0;
    int32_t cycleCount = 0;
};

// Bytes of a reply as the decoders read it, and of one USB report.
constexpr std::size_t kRxBytes = 48;
constexpr std::size_t kUsbReportBytes = 11;
// A fresh start polls at the rate of a good link.
constexpr int kFirstPollIntervalMs = 500;

// The exchange under way with the UPS.
struct LinkExchange {
    QString PendingCommand;
    QString SentCommand;
    bool ReadPending = false;
    bool CommandSent = false;
    bool GotReply = false;
    int32_t SmartStep = 0;
    bool SmartAlert = false;
    std::array<uint8_t, kRxBytes> RxBytes{};
    std::array<uint8_t, kUsbReportBytes> UsbRx{};
};

// The poll cycle's counters and the identity query's progress.
struct LinkCycle {
    int32_t PollCount = 0;
    int32_t MissCount = 0;
    int32_t CycleCount = 0;
    int16_t SmartRound = 0;
    bool IdentArmed = false;
    bool IdentCollecting = false;
    int16_t IdentReplies = 0;
    QString IdentText;
    int intervalMs = kFirstPollIntervalMs;
};

struct UpsSample;

// One monitored UPS as the link sees it. The link alone writes it; others
// hear of it through `published`, once per poll.
class UpsState final : public QObject {
    Q_OBJECT
public:
    UpsState();
    ~UpsState() override;
    UpsState(const UpsState&) = delete;
    UpsState& operator=(const UpsState&) = delete;

    UpsStatusRec status;
    UpsFlagsRec flags;
    LinkExchange io;
    LinkCycle cycle;
    // The last sample committed (an empty one before the first).
    UpsSample& lastSample() { return *last_; }

    // The state as it stands, as a snapshot (times as of the last publish).
    UpsSnapshot snapshot() const;
    // Takes a snapshot, dates its facts and tells the readers.
    void publish();
    // The last one published (an empty one before the first).
    const UpsSnapshot& lastPublished() const { return published_; }

signals:
    void published(const ups::UpsSnapshot& s);

private:
    std::unique_ptr<UpsSample> last_;
    UpsSnapshot published_;
};

// The UPS the link polls now.
UpsState& Ups();
// The last snapshot it published.
inline const UpsSnapshot& PublishedUps() { return Ups().lastPublished(); }

// Polls `s` in place of the monitored UPS while it lives (a port test's
// replies go through the decoders without touching the monitor's state).
class UseUps {
public:
    explicit UseUps(UpsState& s);
    ~UseUps();
    UseUps(const UseUps&) = delete;
    UseUps& operator=(const UseUps&) = delete;

private:
    UpsState** slot_;  // that of the link this was made on
    UpsState* previous_;
};

void ClearReadings();
void MarkLinkGood();

}  // namespace ups
