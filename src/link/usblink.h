// The USB branches of the link: the polling cycle's send and read over the
// HID exchange, and the "SMART UPS" read over USB.
#pragma once

#include <QString>
#include <optional>

namespace ups {

// The longest text one USB request carries (11 bytes with the carriage
// return).
constexpr int kUsbMaxText = 10;

// Sends `text` (the query, or the queued command already taken from
// PendingCommand by the caller, which has set CommandSent and SentCommand)
// in one HID exchange and stages the reply in UsbRx. Returns false when the
// send stopped early, in which case the caller skips its remaining send
// steps: a long text sent in pieces (the rest waits in PendingCommand), or a
// text too long for a request, which is dropped with PendingCommand emptied
// so that nobody waits on it for ever.
bool SendToUpsUsb(const QString& text);

// Reads the staged USB reply of every key except "SMART UPS" into RxBytes.
// Returns the 13-character reply text when the cycle takes it (a status
// frame echoing "Y", or any reply while SentCommand names a query, such as
// the "J" identity); nullopt when the exchange failed.
std::optional<QString> ReadFromUpsUsb();

// "SMART UPS" over USB: the reply characters (alerts dropped, SmartAlert
// set), or empty when there is none.
QString ReadSmartUsb();

// The USB unit's maker and product when one is plugged in; empty otherwise.
QString UsbUnitPresent();

}  // namespace ups
