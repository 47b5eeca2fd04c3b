// The one place the logic asks for the date and time, so tests can set it.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace ups::clock {

QDateTime now();
inline QDate today() { return now().date(); }
inline QTime timeOfDay() { return now().time(); }

// now() as milliseconds since the epoch (UTC). Cheap: unlike now(), it does
// not consult the time zone, which stats the zone file on every reading.
qint64 epochMs();

// Milliseconds on a clock that never jumps (setting the date moves only
// now()); counts of elapsed time use it.
qint64 monotonicMs();

// Tests: freeze the clock at a moment, move it, or go back to the real one.
// While frozen, the monotonic clock stands still too and moves only forward,
// with advanceSeconds/advanceMs.
void setFixed(const QDateTime& t);
void advanceSeconds(qint64 s);
void advanceMs(qint64 ms);
void useSystem();

}  // namespace ups::clock
