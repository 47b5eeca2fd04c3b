// Sending to and reading from the UPS over the serial port or USB.
#pragma once

#include <QString>

namespace ups {

// Sends `text` (the poll query), or the queued PendingCommand in its place.
// Returns an empty string, which callers ignore.
QString SendToUps(const QString& text);

// The reply to the last send: its text, empty when there is none, or
// kUsbFailure when a USB exchange failed. Fills RxBytes.
QString ReadFromUps();

}  // namespace ups
