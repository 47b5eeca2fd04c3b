// Desktop notifications over the session bus (org.freedesktop.Notifications):
// one can be replaced in place, closed, and carry actions. Every call is
// asynchronous; nothing waits for the notification service.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace ups::notify {

enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

struct Note {
    QString summary;
    QString body;
    Urgency urgency = Urgency::Normal;
    QStringList actions;  // key, label, key, label, ...
    uint replaces = 0;    // the id of the one it takes the place of
};

// Shows `n`; `done` gets its id, or 0 when no notification service answered
// (then the tray's balloon has shown it, where there is a tray). Critical
// ones stay until closed. `done` is not called once `context` has gone.
void Show(const Note& n, QObject* context, std::function<void(uint id)> done);
void Close(uint id);

// What the notification service says back.
class Actions final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // An action of a notification was chosen, or it was closed.
    void invoked(uint id, const QString& key);
};
Actions& ActionNews();

}  // namespace ups::notify
