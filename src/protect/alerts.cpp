/*
 * Turns monitor events into desktop notifications. Each row of kConditions opens a notification on
 * its open keyword and closes it on its close keyword, and the utility failure row also posts how
 * long it lasted. SHUTDOWN and power-off failures reuse one countdown slot, which the one-second
 * tick updates in place. Each slot is a Shown that tracks a pending Show, so a close asked before
 * the server returns an id is carried out when the id arrives. Button clicks come back through a
 * context object and are acted on only for ids held here.
 */
#include "protect/alerts.h"

#include "config/loadconfig.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/notifications.h"
#include "protect/monitorhost.h"
#include "protect/runtime.h"
#include "lang/strings.h"
#include "protect/shutdown.h"
#include "protect/state.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <array>

namespace ups {
namespace {

using notify::Urgency;

enum Text {
    UtilityFailed,
    BatteryLow,
    UpsFault,
    LinkLost,
    MailFailing,
    Restored,
    RestoredAfter,
    ShuttingDownIn,
    ShuttingDown,
    PowerOffFailedTitle,
    OpenMonitor,
    ShutDownNow,
    TestTitle,
    TestBody,
    Minutes,
    Seconds,
    TextCount
};
struct TextRow {
    const char* chinese;
    const char* english;
};
// Rows are indexed by Text value, so their order must follow the enum; TextCount sizes the array.
constexpr std::array<TextRow, TextCount> kTexts{{
    {"市电中断", "Utility power failure"},
    {"电池电压低", "Battery low"},
    {"UPS故障", "UPS fault"},
    {"与UPS的通信中断", "Communication with the UPS lost"},
    {"邮件未发送", "Mail not sent"},
    {"市电恢复", "Utility power restored"},
    {"%1后恢复", "Restored after %1"},
    {"%1后关机", "Shutting down in %1"},
    {"正在关机", "Shutting down the computer"},
    {"关机失败", "Power-off failed"},
    {"打开监控界面", "Open monitor"},
    {"立即关机", "Shut down now"},
    {"UPS监控测试通知", "UPS Monitor test notification"},
    {"桌面通知正常。", "Desktop notifications work."},
    {"%1分", "%1 min"},
    {"%1秒", "%1 s"},
}};

QString text(Text t) { return QString::fromUtf8(InChinese() ? kTexts[t].chinese : kTexts[t].english); }

// One notification per condition: the event that opens it, the one that
// closes it.
struct Condition {
    const char* open;
    const char* close;
    Text title;
    Urgency urgency;
    bool sayRestored;  // closing shows how long it lasted
    bool tellRuntime;  // the body gives the runtime estimate
};
// Row i of this table is also slot i of conditions_.
constexpr std::array<Condition, 5> kConditions{{
    {"ONBATT", "ONLINE", UtilityFailed, Urgency::Normal, true, true},
    {"LOWBATT", "LOWBATT_OK", BatteryLow, Urgency::Critical, false, true},
    {"FAULT", "FAULT_OK", UpsFault, Urgency::Normal, false, false},
    {"COMMBAD", "COMMOK", LinkLost, Urgency::Normal, false, false},
    {"MAIL_FAILED", "MAIL_OK", MailFailing, Urgency::Normal, false, false},
}};

// A notification of ours: its id once the service gave one.
struct Shown {
    uint id = 0;
    bool waiting = false;      // a Show is on its way
    bool closeWanted = false;  // closed before its id came
    QDateTime since;
    QString textShown;
};

class Alerts final : public EventListener {
public:
    Alerts() = default;
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;
    // What is shown stays; nothing of ours answers its buttons any more.
    ~Alerts() override { delete context_.data(); }

    void eventHappened(const EventHappened& e) override
    {
        if (!CurrentSettings().desktopNotifications)
            return;
        for (size_t i = 0; i < kConditions.size(); ++i) {
            const Condition& c = kConditions[i];
            if (e.keyword == QLatin1String(c.open)) {
                // A slot is fresh when nothing is shown or pending. Only then is since moved to
                // the event's time, overriding the clock::now() stamp that show() gives a fresh
                // slot; a repeated ONBATT keeps the first start.
                const bool fresh = conditions_[i].id == 0 && !conditions_[i].waiting;
                show(conditions_[i], {text(c.title), withRuntime(c, e.text), c.urgency, openAction(), 0});
                if (fresh)
                    conditions_[i].since = e.at;  // lasted from the event, not from when it was shown
            } else if (e.keyword == QLatin1String(c.close) && (conditions_[i].id || conditions_[i].waiting)) {
                // Read before close() can reset the slot; ONBATT at 10:00:00 and ONLINE at
                // 10:02:13 give 133, shown as "2 min 13 s".
                const qint64 lasted = conditions_[i].since.secsTo(e.at);
                close(conditions_[i]);
                if (c.sayRestored)
                    show(restored_, {text(Restored), text(RestoredAfter).arg(DurationText(lasted)), Urgency::Low,
                                     clickAction(), restored_.id});
            }
        }
        if (e.keyword == QLatin1String("SHUTDOWN"))
            show(countdown_, {text(ShuttingDown), e.text, Urgency::Critical, openAction(), countdown_.id});
        // "Shutting down" would be a lie now: the same notification says
        // what failed and how to mend it, and what the UPS will still do.
        if (e.keyword == QLatin1String("POWEROFF_FAILED") || e.keyword == QLatin1String("OUTPUT_CUT")) {
            const QString failure = PowerOffFailureText();
            show(countdown_, {text(PowerOffFailedTitle), failure.isEmpty() ? e.text : failure, Urgency::Critical,
                              openAction(), countdown_.id});
            // Forgets the last countdown summary, so a later countdown is not taken for one
            // already on screen.
            countdown_.textShown.clear();
        }
    }

    void tick(int secondsLeft)
    {
        // Negative means no countdown runs: its notification, if any, is closed even with
        // notifications switched off.
        if (secondsLeft < 0) {
            if (countdown_.id || countdown_.waiting)
                close(countdown_);
            return;
        }
        // Once the sequence runs its notification says so; a run-out count
        // must not take its place.
        if (!CurrentSettings().desktopNotifications || countdown_.waiting || ShutdownRunning() ||
            !PowerOffFailureText().isEmpty())
            return;  // the next tick shows what is due then
        // Minutes and zero-padded seconds: 125 seconds left gives "2:05".
        const QString summary =
            text(ShuttingDownIn)
                .arg(QStringLiteral("%1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0')));
        if (summary == countdown_.textShown)
            return;
        // The "shutdown" button is what action() turns into the shutdown confirmation.
        QStringList actions = openAction();
        actions << QStringLiteral("shutdown") << text(ShutDownNow);
        show(countdown_, {summary, CountdownMessage(secondsLeft), Urgency::Critical, actions, countdown_.id});
        countdown_.textShown = summary;
    }

    void test() { show(test_, {text(TestTitle), text(TestBody), Urgency::Normal, openAction(), test_.id}); }

private:
    // On battery the estimate is what a person wants to know next.
    static QString withRuntime(const Condition& c, const QString& body)
    {
        const std::optional<double> left = Runtime().secondsLeft();
        if (!c.tellRuntime || !left)
            return body;
        return body + QLatin1Char('\n') +
               CaptionFor(CaptionWindow::TrayTip, QStringLiteral("Runtime"), InChinese()).arg(RuntimeText(left));
    }

    // "default" is a click on the notification itself: servers that show
    // no buttons (dunst) offer only that.
    static QStringList clickAction() { return {QStringLiteral("default"), text(OpenMonitor)}; }
    static QStringList openAction() { return clickAction() << QStringLiteral("open") << text(OpenMonitor); }

    // Created on first use and parented to the application; as the receiver of the action
    // connection, its deletion in the destructor drops that connection.
    QObject* context()
    {
        if (!context_) {
            context_ = new QObject(QCoreApplication::instance());
            QObject::connect(&notify::ActionNews(), &notify::Actions::invoked, context_,
                             [this](uint id, const QString& key) { action(id, key); });
        }
        return context_;
    }

    void show(Shown& s, notify::Note n)
    {
        // A note without its own replaces id takes the slot's current id, so an update asks the
        // server to replace the shown notification rather than add one.
        if (n.replaces == 0)
            n.replaces = s.id;
        if (s.id == 0 && !s.waiting)
            s.since = clock::now();
        s.waiting = true;
        s.closeWanted = false;
        // The reply updates the slot through its address; a close asked meanwhile (closeWanted)
        // closes the new id and empties the slot.
        Shown* at = &s;
        notify::Show(n, context(), [at](uint id) {
            at->waiting = false;
            at->id = id;
            if (at->closeWanted) {
                notify::Close(id);
                *at = {};
            }
        });
    }

    void close(Shown& s)
    {
        // A pending Show has no id to close yet; its reply does the closing.
        if (s.waiting) {
            s.closeWanted = true;
            return;
        }
        notify::Close(s.id);
        s = {};
    }

    bool ours(uint id) const
    {
        // Zero is the id of an empty slot, so it never counts as ours.
        if (id == 0)
            return false;
        for (const Shown& s : conditions_)
            if (s.id == id)
                return true;
        return id == countdown_.id || id == restored_.id || id == test_.id;
    }

    void action(uint id, const QString& key)
    {
        if (!ours(id))
            return;
        // "open" and "default" both show the panel; "shutdown" is honoured only from the
        // countdown's id, the one note given that button.
        if (key == QLatin1String("open") || key == QLatin1String("default"))
            Monitor().showPanel();
        else if (key == QLatin1String("shutdown") && id == countdown_.id)
            Ui().confirmShutdown();
    }

    std::array<Shown, kConditions.size()> conditions_;
    Shown countdown_, restored_, test_;
    QPointer<QObject> context_;
};

// The cast holds only when ProtectState's alerts listener was made by MakeDesktopAlerts.
Alerts& alerts() { return static_cast<Alerts&>(*ProtectState::get().alerts); }

}  // namespace

std::unique_ptr<EventListener> MakeDesktopAlerts() { return std::make_unique<Alerts>(); }

EventListener& DesktopAlerts() { return alerts(); }
void AlertCountdown(int secondsLeft) { alerts().tick(secondsLeft); }
void SendTestNotification() { alerts().test(); }

QString DurationText(qint64 seconds)
{
    // Negative durations count as zero. For 133: "13 s" first, then as 133 >= 60, "2 min" plus a
    // space plus "13 s"; Chinese joins them without the space.
    seconds = std::max<qint64>(seconds, 0);
    QString s = text(Seconds).arg(seconds % 60);
    if (seconds < 60)
        return s;
    const QString sep = InChinese() ? QString() : QStringLiteral(" ");
    return text(Minutes).arg(seconds / 60) + sep + s;
}

}  // namespace ups
