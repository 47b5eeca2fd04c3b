#pragma once

#include <QString>

namespace ups {

// Text of an event code 0..24 in the current language; empty otherwise.
QString EventText(int code);

// Compares UpsFlags with PrevUpsFlags, logs the change and says whether the
// panel should pop up.
bool DetectEvents();

}  // namespace ups
