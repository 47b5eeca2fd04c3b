// Starting helper programs: always an executable and a list of arguments,
// never a shell command line, with no window and no inherited terminal I/O.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace ups::process {

// Starts `program` and leaves it running on its own; false when it could
// not be started.
bool StartDetached(const QString& program, const QStringList& args = {});

enum class WaitResult {
    NotStarted,  // nothing ran, so nothing was waited for
    Finished,    // the program ended within the time
    TimedOut,    // the time ran out; the program keeps running
};

// Starts `program` on its own (it may outlive the wait, and this program) and
// calls `done` from the event loop once it has ended or `timeoutMs` have
// passed, whichever comes first; NotStarted comes at once. Nothing blocks.
// `done` is not called once `context` has gone.
void StartAndWatch(const QString& program, const QStringList& args, int timeoutMs, QObject* context,
                   std::function<void(WaitResult)> done);

}  // namespace ups::process
