#include "protect/events.h"

#include "config/loadconfig.h"
#include "link/status.h"
#include "protect/email.h"
#include "records/records.h"

#include <array>

namespace ups {

QString StateLineText;

namespace {

struct EventRow {
    const char* chinese;
    const char* english;
};

// The event catalogue, by code. Texts are exact, blanks included.
constexpr std::array<EventRow, 25> kEvents{{
    {"UPS监控运行!", "UPS Monitor Running!"},  // 0
    {"市电正常", "Utility Power Normal!"},  // 1
    {"市电中断", "Attention! Utility Power Failure!"},  // 2
    {"电池电压低", "Attention! Low Battery!"},  // 3
    {"电池正常", "Low Battery Resolved!"},  // 4
    {"UPS关闭启动", "UPS Shutdown Starting!"},  // 5
    {"UPS关闭取消", "Shutdown Resolved!"},  // 6
    {"UPS升压", "UPS Boost"},  // 7
    {"UPS升压回复", "Boost Resolved!"},  // 8
    {"UPS降压", "UPS Trim"},  // 9
    {"UPS降压回复", "Trim Resolved!"},  // 10
    {"UPS通信正常", "Communications Normal!"},  // 11
    {"UPS通信失败", "Communications Failure With UPS!"},  // 12
    {"UPS自检", "UPS Self Test!"},  // 13
    {"UPS自检回复", "Self Test Resolved!"},  // 14
    {"UPS故障", "Attention! UPS Failure"},  // 15
    {"UPS正常", "UPS Normal!"},  // 16
    {"UPS电池校正", "UPS Run Time Calibration "},  // 17
    {"警告！系统将会在", "Warning！Shutdown after "},  // 18
    {"秒后关闭", " second!"},  // 19
    {"UPS监控退出", "UPS Monitor Exit!"},  // 20
    {"取消电池校正", "Cancel Run Time Calibration  "},  // 21
    {"电池校正", "Initiate Run Time Calibration "},  // 22
    {"输出关闭", "Output Disable"},  // 23
    {"", ""},  // 24
}};

}  // namespace

QString EventText(int code)
{
    if (code < 0 || code >= static_cast<int>(kEvents.size()))
        return {};
    if (LanguageCode == QLatin1String("C"))
        return QString::fromUtf8(kEvents[code].chinese);
    if (LanguageCode == QLatin1String("E"))
        return QString::fromUtf8(kEvents[code].english);
    return {};
}

namespace {

EventLogger eventLogger = nullptr;

struct Rule {
    int16_t UpsFlagsRec::*flag;
    int codeTrue;
    int codeFalse;
    int mailTrue;  // 0: no mail
    int mailFalse;
    bool alwaysPopup;
};

// Tested in this order; the last change of a pass is the one logged.
constexpr std::array<Rule, 8> kRules{{
    {&UpsFlagsRec::UtilityOk, 1, 2, 3, 1, false},
    {&UpsFlagsRec::BattLow, 3, 4, 2, 4, true},
    {&UpsFlagsRec::ShutdownActive, 5, 6, 0, 0, true},
    {&UpsFlagsRec::BoostActive, 7, 8, 0, 0, false},
    {&UpsFlagsRec::TrimActive, 9, 10, 0, 0, false},
    {&UpsFlagsRec::SelfTest, 13, 14, 0, 0, false},
    {&UpsFlagsRec::UpsFault, 15, 16, 0, 0, false},
    {&UpsFlagsRec::CommOk, 11, 12, 0, 0, false},
}};

}  // namespace

void SetEventLogger(EventLogger logger) { eventLogger = logger; }

bool DetectEvents()
{
    QString text;
    bool popup = false;
    for (const Rule& r : kRules) {
        const int16_t now = UpsFlags.*r.flag;
        if (now == PrevUpsFlags.*r.flag)
            continue;
        const bool on = now != kFalse;
        text = EventText(on ? r.codeTrue : r.codeFalse);
        const int mail = on ? r.mailTrue : r.mailFalse;
        if (mail != 0)
            SendEmail(mail);
        if (r.flag == &UpsFlagsRec::CommOk)
            StateLineText = text;
        if (r.alwaysPopup || PopupWarnings)
            popup = true;
    }
    // A log that cannot take the entry now holds it with this moment, so the
    // change is not found again: no second mail or pop-up, no later time.
    if (!text.isEmpty() && PollCount > 2) {
        if (eventLogger)
            eventLogger(text);
        else
            LogEvent(text);
    }
    PrevUpsFlags = UpsFlags;
    return popup;
}

QString CountdownMessage(int secondsLeft)
{
    return EventText(18) + QString::number(secondsLeft) + EventText(19);
}

}  // namespace ups
