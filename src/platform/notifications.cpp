/*
 * Sends desktop notifications through the session bus's notification service and falls back to the
 * tray's balloon when the bus is down or the call fails or times out. A single receiver, connected
 * on the first Show that finds a bus, forwards the service's ActionInvoked signal to the
 * process-wide Actions object that ActionNews returns. Replies come back through watchers parented
 * to the caller's context, so a context that has gone drops them.
 */
#include "platform/notifications.h"

#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>
#include <QVariantMap>

namespace ups::notify {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer within this is taken as none.
constexpr int kCallBoundMs = 5000;

// Receives the service's signals (a slot is what QDBusConnection takes).
class Signals final : public QObject {
    Q_OBJECT
public slots:
    void actionInvoked(uint id, const QString& key) { emit ActionNews().invoked(id, key); }
};

// Created once by listen and kept for the life of the program; while it is null the signal has not
// yet been connected.
Signals* receiver = nullptr;

void listen(QDBusConnection& bus)
{
    if (receiver)
        return;
    receiver = new Signals;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver,
                SLOT(actionInvoked(uint, QString)));
}

}  // namespace

void Show(const Note& n, QObject* context, std::function<void(uint)> done)
{
    const auto fallBack = [n, done] {
        Ui().trayMessage(n.summary, n.body, n.urgency == Urgency::Critical);
        if (done)
            done(0);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Deferred to the event loop so that done is never called before Show returns, and not at
        // all if context has gone by then.
        QTimer::singleShot(0, context, fallBack);
        return;
    }
    listen(bus);
    QVariantMap hints;
    // The notification spec's urgency hint is a byte, hence the uchar cast; Low, Normal and
    // Critical go out as 0, 1 and 2.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(n.urgency)));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("upsmonitor"));
    const int expire = n.urgency == Urgency::Critical ? 0 : -1;  // 0: until closed
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order is the Notify signature: application name, replaced id, icon, summary, body,
    // actions, hints, timeout.
    msg << QStringLiteral("UPS Monitor") << n.replaces << QStringLiteral("upsmonitor") << n.summary << n.body
        << n.actions << hints << expire;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, kCallBoundMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [fallBack, done](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<uint> reply = *w;
                         // An error reply, including no answer within kCallBoundMs, shows the tray
                         // balloon instead and reports id 0.
                         if (reply.isError()) {
                             fallBack();
                             return;
                         }
                         if (done)
                             done(reply.value());
                     });
}

void Close(uint id)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Id 0 is what a fallen-back Show reports, so there is nothing on the service to close;
    // NoBlock sends without waiting for a reply.
    if (id == 0 || !bus.isConnected())
        return;
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    msg << id;
    bus.call(msg, QDBus::NoBlock);
}

Actions& ActionNews()
{
    static Actions news;
    return news;
}

}  // namespace ups::notify

#include "notifications.moc"
