// The one place the logic asks for the date and time, so tests can set it.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace ups::clock {

QDateTime now();
inline QDate today() { return now().date(); }
inline QTime timeOfDay() { return now().time(); }

// Milliseconds on a clock that never jumps, for time-outs. The fixed clock
// stops it too, and advanceSeconds moves it forward (never back).
qint64 monotonicMs();

// Tests: freeze the clock at a moment, move it, or go back to the real one.
void setFixed(const QDateTime& t);
void advanceSeconds(qint64 s);
void useSystem();

}  // namespace ups::clock
