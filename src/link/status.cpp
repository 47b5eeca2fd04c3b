#include "link/status.h"

#include "link/commands.h"
#include "link/linkio.h"
#include "link/sample.h"
#include "link/settings.h"
#include "link/usblink.h"

namespace ups {

UpsStatusRec UpsStatus;
UpsFlagsRec UpsFlags;
UpsFlagsRec PrevUpsFlags;

QString PendingCommand;
QString SentCommand;
bool ReadPending = false;
bool CommandSent = false;
bool GotReply = false;
int32_t SmartStep = 0;
bool SmartAlert = false;
int32_t PollCount = 0;
std::array<uint8_t, 48> RxBytes{};
std::array<uint8_t, 11> UsbRx{};

int32_t MissCount = 0;
int32_t CycleCount = 0;
int16_t SmartRound = 0;
bool IdentArmed = false;
bool IdentCollecting = false;
int16_t IdentReplies = 0;
QString IdentText;

void ClearReadings()
{
    UpsStatus.InVolt = 0;
    UpsStatus.OutVolt = 0;
    UpsStatus.BattVolt = 0;
    UpsStatus.LoadPct = 0;
    UpsStatus.Frequency = 0;
    UpsStatus.Temperature = 0;
    UpsFlags.CommOk = kFalse;
    UpsStatus.LinkState = 0;
    UpsStatus.ModelName.clear();
    UpsStatus.Revision.clear();
    UpsStatus.Manufacturer.clear();
}

void MarkLinkGood()
{
    MissCount = 0;
    UpsStatus.LinkState = kLinkGood;
    UpsFlags.CommOk = kTrue;
    PollCount += 1;
    IdentArmed = true;
}

void ResetLinkState()
{
    UpsStatus = {};
    UpsFlags = {};
    PrevUpsFlags = {};
    PendingCommand.clear();
    Commands().reset();
    SentCommand.clear();
    ReadPending = CommandSent = GotReply = false;
    SmartStep = 0;
    SmartAlert = false;
    PollCount = 0;
    RxBytes.fill(0);
    UsbRx.fill(0);
    MissCount = CycleCount = 0;
    ResetSerialState();
    ResetLink();
    SmartRound = 0;
    IdentArmed = IdentCollecting = false;
    IdentReplies = 0;
    IdentText.clear();
    ForgetLastSample();
    ForgetUsbExchange();
}

}  // namespace ups
