// Whether a sound server may be there to play the cues. Qt's sound output on
// Linux talks to a PulseAudio server (PipeWire answers on the same socket);
// with none it says so on standard error and finds no output device. Looking
// first for the places the server's client library would try gives the same
// outcome, the beep, without the complaint.
#pragma once

#include <QHash>
#include <QString>

namespace ups {

// `env` holds the variables that steer the client library (HOME,
// XDG_RUNTIME_DIR, XDG_CONFIG_HOME, PULSE_SERVER, PULSE_RUNTIME_PATH,
// PULSE_CLIENTCONFIG, PATH); `root` prefixes the system-wide paths. False
// only when no server can be reached by any of those ways.
bool SoundServerMayBeThere(const QHash<QString, QString>& env, const QString& root = QStringLiteral("/"));
// The same for this process's environment.
bool SoundServerMayBeThere();

}  // namespace ups
