#pragma once

#include <QString>

namespace ups {

// Text waiting for the panel's state line.
extern QString StateLineText;

// Text of an event code 0..24 in the current language; empty otherwise.
QString EventText(int code);

// Compares UpsFlags with PrevUpsFlags, logs the change and says whether the
// panel should pop up.
bool DetectEvents();

// The countdown message for `secondsLeft`.
QString CountdownMessage(int secondsLeft);

// Where DetectEvents writes its entry. nullptr restores the event log.
using EventLogger = bool (*)(const QString& text);
void SetEventLogger(EventLogger logger);

}  // namespace ups
