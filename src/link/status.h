// Shared module-level state of the monitor: the status record, the flags and
// the link variables. Everything runs on the UI thread, so nothing is locked.
#pragma once

#include <QString>
#include <array>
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

extern UpsStatusRec UpsStatus;
extern UpsFlagsRec UpsFlags;
extern UpsFlagsRec PrevUpsFlags;

// Link variables.
extern QString PendingCommand;
extern QString SentCommand;
extern bool ReadPending;
extern bool CommandSent;
extern bool GotReply;
extern int32_t SmartStep;
extern bool SmartAlert;
extern int32_t PollCount;
extern std::array<uint8_t, 48> RxBytes;
extern std::array<uint8_t, 11> UsbRx;

// Variables of the host window that belong to the polling cycle.
extern int32_t MissCount;
extern int32_t CycleCount;
extern int16_t SmartRound;
extern bool IdentArmed;
extern bool IdentCollecting;
extern int16_t IdentReplies;
extern QString IdentText;

void ClearReadings();
void MarkLinkGood();

// The link's part of a fresh start (the shell's ResetSharedState resets
// every module).
void ResetLinkState();

}  // namespace ups
