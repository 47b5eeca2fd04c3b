// The USB branches of the link: the polling cycle's send and read over the
// HID exchange, and the "SMART UPS" read over USB.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ups {

// The longest text one USB request carries (11 bytes with the carriage
// return).
constexpr int kUsbMaxText = 10;

// Sends `text` (the query, or the queued command already taken from
// PendingCommand by the caller, which has set CommandSent and SentCommand)
// in one HID exchange, which goes on after the return; its reply is staged in
// UsbRx once it is over (SettleUsb). Returns false when the
// send stopped early, in which case the caller skips its remaining send
// steps: a long text sent in pieces (the rest waits in PendingCommand), or a
// text too long for a request, which is dropped with PendingCommand emptied
// so that nobody waits on it for ever.
bool SendToUpsUsb(const QString& text);

// Stages the outcome of the exchange under way once it is over; `force` ends
// it first, what has not come by then being a miss. False while it runs.
bool SettleUsb(bool force);
// The exchange is over and its reply waits to be read.
bool UsbReplyWaiting();

// Reads the staged USB reply of every key except "SMART UPS" into RxBytes.
// Returns the reply text when the cycle takes it: a status line whole, as
// over serial; the 13 characters of a status frame echoing "Y", or of any
// reply while SentCommand names a query, such as the "J" identity. nullopt
// when the exchange failed.
std::optional<QString> ReadFromUpsUsb();

// "SMART UPS" over USB: the reply characters (alerts dropped, SmartAlert
// set), or empty when there is none.
QString ReadSmartUsb();

// The USB units plugged in with an identifier looked for: maker and product
// of each, or the identifier when the unit names neither.
QStringList UsbUnitsPresent();
// The first of them; empty when none is plugged in.
QString UsbUnitPresent();

}  // namespace ups
