// One running copy per program folder and user.
#pragma once

#include <QString>

namespace ups {

// Lock file kept in the program folder.
inline constexpr const char* kLockName = ".upsmonitor.lock";

// Takes the instance lock of this program folder for the life of the
// process. False when another live copy holds it. The operating system drops
// the lock when the holder dies, so a killed copy never blocks the next one.
bool AcquireInstanceLock(const QString& programFolder);

}  // namespace ups
