#include "protect/events.h"

#include "config/loadconfig.h"
#include "link/status.h"
#include "platform/clock.h"
#include "protect/email.h"
#include "records/records.h"

#include <array>
#include <vector>

namespace ups {

QString StateLineText;

namespace {

struct TextRow {
    const char* chinese;
    const char* english;
};

// The event catalogue, by code. Texts are exact, blanks included.
constexpr std::array<TextRow, 25> kEvents{{
    {"UPS监控运行!", "UPS Monitor Running!"},  // MonitorRunning
    {"市电正常", "Utility Power Normal!"},  // UtilityNormal
    {"市电中断", "Attention! Utility Power Failure!"},  // UtilityFailure
    {"电池电压低", "Attention! Low Battery!"},  // LowBattery
    {"电池正常", "Low Battery Resolved!"},  // LowBatteryResolved
    {"UPS关闭启动", "UPS Shutdown Starting!"},  // ShutdownStarting
    {"UPS关闭取消", "Shutdown Resolved!"},  // ShutdownResolved
    {"UPS升压", "UPS Boost"},  // Boost
    {"UPS升压回复", "Boost Resolved!"},  // BoostResolved
    {"UPS降压", "UPS Trim"},  // Trim
    {"UPS降压回复", "Trim Resolved!"},  // TrimResolved
    {"UPS通信正常", "Communications Normal!"},  // CommNormal
    {"UPS通信失败", "Communications Failure With UPS!"},  // CommFailure
    {"UPS自检", "UPS Self Test!"},  // SelfTest
    {"UPS自检回复", "Self Test Resolved!"},  // SelfTestResolved
    {"UPS故障", "Attention! UPS Failure"},  // UpsFailure
    {"UPS正常", "UPS Normal!"},  // UpsNormal
    {"UPS电池校正", "UPS Run Time Calibration "},  // Calibrating
    {"警告！系统将会在", "Warning！Shutdown after "},  // ShutdownAfter
    {"秒后关闭", " second!"},  // SecondsLeft
    {"UPS监控退出", "UPS Monitor Exit!"},  // MonitorExit
    {"取消电池校正", "Cancel Run Time Calibration  "},  // CancelCalibration
    {"电池校正", "Initiate Run Time Calibration "},  // StartCalibration
    {"输出关闭", "Output Disable"},  // OutputOff
    {"", ""},  // Blank
}};
static_assert(kEvents.size() == event::Blank + 1);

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

constexpr std::array<TextRow, 2> kNotices{{
    {"关机失败：%1。继续监控。", "Power-off failed: %1. Monitoring goes on."},  // PowerOffFailed
    {"无法自动关机：%1", "Power-off will not work: %1"},  // PowerOffNotReady
}};

}  // namespace

QString NoticeText(Notice n, const QString& detail)
{
    const TextRow& row = kNotices.at(static_cast<size_t>(n));
    return QString::fromUtf8(LanguageCode == QLatin1String("C") ? row.chinese : row.english).arg(detail);
}

QString EventTextIn(int code, bool chinese)
{
    if (code < 0 || code >= static_cast<int>(kEvents.size()))
        return {};
    return QString::fromUtf8(chinese ? kEvents[code].chinese : kEvents[code].english);
}

namespace {

EventLogger eventLogger = nullptr;

struct Rule {
    int16_t UpsFlagsRec::*flag;
    event::Code codeTrue;
    event::Code codeFalse;
    int mailTrue;  // 0: no mail
    int mailFalse;
    bool alwaysPopup;
};

// Tested in this order; the last change of a pass is the one logged.
constexpr std::array<Rule, 8> kRules{{
    {&UpsFlagsRec::UtilityOk, event::UtilityNormal, event::UtilityFailure, 3, 1, false},
    {&UpsFlagsRec::BattLow, event::LowBattery, event::LowBatteryResolved, 2, 4, true},
    {&UpsFlagsRec::ShutdownActive, event::ShutdownStarting, event::ShutdownResolved, 0, 0, true},
    {&UpsFlagsRec::BoostActive, event::Boost, event::BoostResolved, 0, 0, false},
    {&UpsFlagsRec::TrimActive, event::Trim, event::TrimResolved, 0, 0, false},
    {&UpsFlagsRec::SelfTest, event::SelfTest, event::SelfTestResolved, 0, 0, false},
    {&UpsFlagsRec::UpsFault, event::UpsFailure, event::UpsNormal, 0, 0, false},
    {&UpsFlagsRec::CommOk, event::CommNormal, event::CommFailure, 0, 0, false},
}};

}  // namespace

void SetEventLogger(EventLogger logger) { eventLogger = logger; }

namespace {

struct EarlyEntry {
    QDateTime at;
    QString text;
};
// Changes seen while the start was still settling: written, with their own
// times, once it has.
std::vector<EarlyEntry> early;
// The link has come up once since start; that first coming up is no event.
bool linkCameUp = false;

// Three cycles, or three good replies, after start the readings are
// trusted.
constexpr int kSettledCycles = 3;
constexpr int kSettledReplies = 2;

void write(const QDateTime& at, const QString& text)
{
    if (eventLogger)
        eventLogger(text);
    else
        LogEventAt(at, text);
}

}  // namespace

void ResetEvents()
{
    early.clear();
    linkCameUp = false;
}

bool DetectEvents()
{
    // The pass of the first hide at start, before any poll, only takes the
    // start state.
    const bool startState = CycleCount == 0 && PollCount == 0;
    const bool settled = PollCount > kSettledReplies || CycleCount >= kSettledCycles;
    const QDateTime at = clock::now();
    std::vector<QString> texts;
    bool popup = false;
    for (const Rule& r : kRules) {
        const int16_t now = UpsFlags.*r.flag;
        if (now == PrevUpsFlags.*r.flag)
            continue;
        const bool on = now != kFalse;
        const QString text = EventText(on ? r.codeTrue : r.codeFalse);
        const int mail = on ? r.mailTrue : r.mailFalse;
        if (mail != 0)
            SendEmail(mail);
        if (r.alwaysPopup || PopupWarnings)
            popup = true;
        if (r.flag == &UpsFlagsRec::CommOk) {
            StateLineText = text;
            // The link coming up at start is no event; coming up after a
            // failure was said is one.
            const bool first = on && !linkCameUp;
            linkCameUp = linkCameUp || on;
            if (first && !settled)
                continue;
        }
        texts.push_back(text);
    }
    // Every change is an entry of its own, in the rules' order, all of this
    // moment. Those of the first cycles wait until the start has settled.
    if (!startState) {
        if (settled) {
            for (const EarlyEntry& e : early)
                write(e.at, e.text);
            early.clear();
            for (const QString& t : texts)
                write(at, t);
        } else {
            for (const QString& t : texts)
                early.push_back({at, t});
        }
    }
    PrevUpsFlags = UpsFlags;
    return popup;
}

QString CountdownMessage(int secondsLeft)
{
    return EventText(event::ShutdownAfter) + QString::number(secondsLeft) + EventText(event::SecondsLeft);
}

}  // namespace ups
