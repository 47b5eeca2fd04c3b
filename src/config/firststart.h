// The first start: with no Power.INI at all the monitor writes a complete one,
// so every dialog shows what the monitor uses. A file that exists, even an
// empty one, is read as it stands (a missing key reads as "0").
#pragma once

#include <QString>

namespace ups {

struct DetectFound;

// Writes Power.INI when there is none: the language of the locale `locale`
// (Chinese for zh*, else English), the delays the monitor falls back to, a
// readings row every minute, every switch off, the model polled for an
// unknown key on the USB port. True when it was written now.
bool WriteFirstConfig(const QString& locale);

// Stores what Detect found as the model and port: a serial device under
// COM1 in [Ports], the USB unit as the port USB (the model stays).
bool StoreDetected(const DetectFound& found);

}  // namespace ups
