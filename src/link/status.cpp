#include "link/status.h"

#include "platform/serialport.h"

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
int32_t SerialRetryMs = 0;
int32_t CycleCount = 0;
int16_t SmartRound = 0;
bool IdentArmed = false;
bool IdentCollecting = false;
int16_t IdentReplies = 0;
QString IdentText;

QString LanguageCode;
bool PopupWarnings = false;
bool Exiting = false;
bool AboutOpen = false;
bool PanelVisible = false;
QString ShowRequest;
QString StateLineText;
int32_t ScheduledShutdown = 0;
int32_t RunSeconds = 0;
int16_t TrayIconIndex = 0;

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
    UpsStatus.LinkState = 12;
    UpsFlags.CommOk = kTrue;
    PollCount += 1;
    IdentArmed = true;
}

void ResetSharedState()
{
    UpsStatus = {};
    UpsFlags = {};
    PrevUpsFlags = {};
    PendingCommand.clear();
    SentCommand.clear();
    ReadPending = CommandSent = GotReply = false;
    SmartStep = 0;
    SmartAlert = false;
    PollCount = 0;
    RxBytes.fill(0);
    UsbRx.fill(0);
    MissCount = CycleCount = 0;
    SerialRetryMs = 0;
    WantedSerialPort = 0;
    SmartRound = 0;
    IdentArmed = IdentCollecting = false;
    IdentReplies = 0;
    IdentText.clear();
    LanguageCode.clear();
    PopupWarnings = Exiting = AboutOpen = PanelVisible = false;
    ShowRequest.clear();
    StateLineText.clear();
    ScheduledShutdown = 0;
    RunSeconds = 0;
    TrayIconIndex = 0;
}

}  // namespace ups
