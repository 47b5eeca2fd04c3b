// One running copy per program folder and user.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace ups {

// Lock file kept in the program folder.
inline constexpr const char* kLockName = ".upsmonitor.lock";

// Takes the instance lock of this program folder for the life of the
// process. False when another live copy holds it. The operating system drops
// the lock when the holder dies, so a killed copy never blocks the next one.
bool AcquireInstanceLock(const QString& programFolder);

// The running copy's door: a later start of the same folder, by the same
// user, asks through it for the panel. `onShow` runs on this thread.
class InstanceDoor : public QObject {
public:
    InstanceDoor(const QString& programFolder, std::function<void()> onShow);
    ~InstanceDoor() override;
    bool open() const;

private:
    QLocalServer* server_;
    std::function<void()> onShow_;
};

// Asks the copy that holds the lock to show its panel: true once it said it
// would, within `timeoutMs`. Runs events while it waits (before start-up,
// with no window of this copy up).
bool AskRunningCopyToShow(const QString& programFolder, int timeoutMs = 5000);

}  // namespace ups
