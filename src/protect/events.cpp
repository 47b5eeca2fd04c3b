#include "protect/events.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/status.h"
#include "platform/clock.h"
#include "protect/countdown.h"
#include "protect/email.h"
#include "protect/news.h"
#include "protect/runtime.h"
#include "protect/state.h"
#include "records/records.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ups {

void SayOnStateLine(const QString& text) { ProtectState::get().events.stateLine = text; }
const QString& StateLineText() { return ProtectState::get().events.stateLine; }
void ClearStateLineText() { ProtectState::get().events.stateLine.clear(); }

namespace {

struct CatalogueRow {
    const char* chinese;
    const char* english;
    // What an event program is told: a stable keyword, and the name the
    // same event has for upsmon's NOTIFYCMD where there is one. Rows that
    // are never logged have neither.
    const char* keyword;
    const char* notifyType;
};

// The event catalogue, by code. Texts are exact, blanks included.
constexpr std::array<CatalogueRow, 25> kEvents{{
    {"UPS监控运行!", "UPS Monitor Running!", "START", ""},                      // MonitorRunning
    {"市电正常", "Utility Power Normal!", "ONLINE", "ONLINE"},                  // UtilityNormal
    {"市电中断", "Attention! Utility Power Failure!", "ONBATT", "ONBATT"},      // UtilityFailure
    {"电池电压低", "Attention! Low Battery!", "LOWBATT", "LOWBATT"},            // LowBattery
    {"电池正常", "Low Battery Resolved!", "LOWBATT_OK", ""},                    // LowBatteryResolved
    {"UPS关闭启动", "UPS Shutdown Starting!", "UPS_SHUTDOWN", "FSD"},           // ShutdownStarting
    {"UPS关闭取消", "Shutdown Resolved!", "UPS_SHUTDOWN_OK", ""},               // ShutdownResolved
    {"UPS升压", "UPS Boost", "BOOST", ""},                                      // Boost
    {"UPS升压回复", "Boost Resolved!", "BOOST_OK", ""},                         // BoostResolved
    {"UPS降压", "UPS Trim", "TRIM", ""},                                        // Trim
    {"UPS降压回复", "Trim Resolved!", "TRIM_OK", ""},                           // TrimResolved
    {"UPS通信正常", "Communications Normal!", "COMMOK", "COMMOK"},              // CommNormal
    {"UPS通信失败", "Communications Failure With UPS!", "COMMBAD", "COMMBAD"},  // CommFailure
    {"UPS自检", "UPS Self Test!", "SELFTEST", ""},                              // SelfTest
    {"UPS自检回复", "Self Test Resolved!", "SELFTEST_OK", ""},                  // SelfTestResolved
    {"UPS故障", "Attention! UPS Failure", "FAULT", ""},                         // UpsFailure
    {"UPS正常", "UPS Normal!", "FAULT_OK", ""},                                 // UpsNormal
    {"UPS电池校正", "UPS Run Time Calibration ", "", ""},                       // Calibrating
    {"警告！系统将会在", "Warning！Shutdown after ", "", ""},                   // ShutdownAfter
    {"秒后关闭", " second!", "", ""},                                           // SecondsLeft
    {"UPS监控退出", "UPS Monitor Exit!", "EXIT", ""},                           // MonitorExit
    {"取消电池校正", "Cancel Run Time Calibration  ", "", ""},                  // CancelCalibration
    {"电池校正", "Initiate Run Time Calibration ", "", ""},                     // StartCalibration
    {"输出关闭", "Output Disable", "", ""},                                     // OutputOff
    {"", "", "", ""},                                                           // Blank
}};
static_assert(kEvents.size() == event::Blank + 1);

}  // namespace

QString EventText(int code)
{
    if (code < 0 || code >= static_cast<int>(kEvents.size()))
        return {};
    if (InChinese())
        return QString::fromUtf8(kEvents[code].chinese);
    if (InEnglish())
        return QString::fromUtf8(kEvents[code].english);
    return {};
}

namespace {

// The same columns as the catalogue's.
using NoticeRow = CatalogueRow;
constexpr std::array<NoticeRow, 13> kNotices{{
    {"关机失败：%1。继续监控。", "Power-off failed: %1. Monitoring goes on.", "POWEROFF_FAILED", ""},  // PowerOffFailed
    {"无法自动关机：%1", "Power-off will not work: %1", "POWEROFF_NOT_READY", ""},  // PowerOffNotReady
    {"开始关机", "Shutting down the computer", "SHUTDOWN", "SHUTDOWN"},             // ShutdownBegins
    // Said in the panel only: a failing event program must not run itself.
    {"事件程序失败：%1", "Event program failed: %1", "", ""},                   // EventProgramFailed
    {"事件程序测试", "Test of the event program", "TEST", ""},                  // EventProgramTest
    {"邮件未发送：%1", "Mail not sent: %1", "MAIL_FAILED", ""},                 // MailFailed
    {"邮件尝试%1次后放弃", "Mail given up after %1 tries", "MAIL_FAILED", ""},  // MailGivenUp
    {"邮件恢复发送", "Mail goes out again", "MAIL_OK", ""},                     // MailWorks
    {"未发送UPS关闭命令，因为无法关机：%1。继续监控。",
     "UPS turn-off not sent, as the power-off would fail: %1. Monitoring goes on.", "POWEROFF_FAILED", ""},
    {"UPS关闭命令未能发送：%1", "The UPS turn-off could not be sent: %1", "TURNOFF_FAILED", ""},  // TurnOffNotSent
    {"已取消UPS关闭命令", "UPS turn-off cancelled", "TURNOFF_CANCELLED", ""},                     // TurnOffCancelled
    {"UPS将在%1秒后切断输出", "The UPS will cut its output in %1 seconds", "OUTPUT_CUT", ""},     // OutputCutIn
    {"恢复监控", "Monitoring resumed", "RESUMED", ""},                                            // MonitoringResumed
}};

}  // namespace

QString NoticeText(Notice n, const QString& detail)
{
    const NoticeRow& row = kNotices.at(static_cast<size_t>(n));
    const bool chinese = InChinese();
    const QString text = QString::fromUtf8(chinese ? row.chinese : row.english);
    return text.contains(QLatin1String("%1")) ? text.arg(ReasonText(detail, chinese)) : text;
}

QString NoticeTextIn(Notice n, bool chinese)
{
    const NoticeRow& row = kNotices.at(static_cast<size_t>(n));
    return QString::fromUtf8(chinese ? row.chinese : row.english);
}

void TellEventListeners(const EventHappened& e)
{
    if (!e.keyword.isEmpty())
        emit News().eventHappened(e);
}

EventHappened EventOf(int code, const QDateTime& at)
{
    if (code < 0 || code >= static_cast<int>(kEvents.size()))
        return {};
    const CatalogueRow& row = kEvents[code];
    return {QString::fromLatin1(row.keyword), QString::fromLatin1(row.notifyType), EventText(code), at};
}

EventHappened NoticeEvent(Notice n, const QString& detail, const QDateTime& at)
{
    const NoticeRow& row = kNotices.at(static_cast<size_t>(n));
    return {QString::fromLatin1(row.keyword), QString::fromLatin1(row.notifyType), NoticeText(n, detail), at};
}

bool LogCatalogueEvent(int code)
{
    const EventHappened e = EventOf(code, clock::now());
    const bool ok = LogEventAt(e.at, e.text);
    TellEventListeners(e);
    return ok;
}

bool LogNotice(Notice n, const QString& detail)
{
    const EventHappened e = NoticeEvent(n, detail, clock::now());
    const bool ok = LogEventAt(e.at, e.text);
    TellEventListeners(e);
    return ok;
}

QString EventTextIn(int code, bool chinese)
{
    if (code < 0 || code >= static_cast<int>(kEvents.size()))
        return {};
    return QString::fromUtf8(chinese ? kEvents[code].chinese : kEvents[code].english);
}

namespace {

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

namespace {

// Three cycles, or three good replies, after start the readings are
// trusted.
constexpr int kSettledCycles = 3;
constexpr int kSettledReplies = 2;

void write(const QDateTime& at, int code)
{
    const EventHappened e = EventOf(code, at);
    LogEventAt(at, e.text);
    TellEventListeners(e);
}

}  // namespace

const UpsFlagsRec& FlagsAtLastRound() { return ProtectState::get().events.lastRound; }
void SetFlagsAtLastRound(const UpsFlagsRec& f) { ProtectState::get().events.lastRound = f; }

bool DetectEvents()
{
    // The pass of the first hide at start, before any poll, only takes the
    // start state.
    ProtectState::EventsPart& st = ProtectState::get().events;
    const UpsSnapshot& ups = UpsHeard();
    const bool startState = ups.cycleCount == 0 && ups.pollCount == 0;
    ObserveRuntime();
    const UpsFlagsRec flags = ProtectedFlags();
    const bool settled = ups.pollCount > kSettledReplies || ups.cycleCount >= kSettledCycles;
    std::vector<int> codes;
    bool popup = false;
    for (const Rule& r : kRules) {
        const int16_t now = flags.*r.flag;
        if (now == st.lastRound.*r.flag)
            continue;
        const bool on = now != kFalse;
        const int code = on ? r.codeTrue : r.codeFalse;
        const QString text = EventText(code);
        const int mail = on ? r.mailTrue : r.mailFalse;
        if (mail != 0)
            SendEmail(mail);
        if (r.alwaysPopup || CurrentSettings().popupWarnings)
            popup = true;
        if (r.flag == &UpsFlagsRec::CommOk) {
            SayOnStateLine(text);
            // The link coming up at start is no event; coming up after a
            // failure was said is one.
            const bool first = on && !st.linkCameUp;
            st.linkCameUp = st.linkCameUp || on;
            if (first && !settled)
                continue;
        }
        codes.push_back(code);
    }
    // Every change is an entry of its own, in the rules' order, all of this
    // moment. Those of the first cycles wait until the start has settled.
    // Local time is read only for an entry: each reading stats the zone file.
    const QDateTime at = codes.empty() ? QDateTime() : clock::now();
    if (!startState) {
        if (settled) {
            for (const ProtectState::EventsPart::Early& e : st.early)
                write(e.at, e.code);
            st.early.clear();
            for (int c : codes)
                write(at, c);
        } else {
            for (int c : codes)
                st.early.push_back({at, c});
        }
    }
    st.lastRound = flags;
    return popup;
}

QString CountdownMessage(int secondsLeft)
{
    return EventText(event::ShutdownAfter) + QString::number(secondsLeft) + EventText(event::SecondsLeft);
}

}  // namespace ups
