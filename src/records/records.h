#pragma once

#include <QString>

namespace ups {

// Appends an event row; false when nothing could be written.
bool LogEvent(const QString& text);
// Appends a readings row.
bool LogData();

}  // namespace ups
