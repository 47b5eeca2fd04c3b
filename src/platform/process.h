// Starting helper programs: always an executable and a list of arguments,
// never a shell command line, with no window and no inherited terminal I/O.
#pragma once

#include <QString>
#include <QStringList>

namespace ups::process {

// Starts `program` and leaves it running on its own; false when it could
// not be started.
bool StartDetached(const QString& program, const QStringList& args = {});

enum class WaitResult {
    NotStarted,  // nothing ran, so nothing was waited for
    Finished,    // the program ended within the time
    TimedOut,    // the time ran out; the program keeps running
};

// Starts `program` and blocks (no events are processed) until it ends or
// `timeoutMs` pass.
WaitResult RunAndWait(const QString& program, const QStringList& args, int timeoutMs);

}  // namespace ups::process
