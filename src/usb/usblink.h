// The USB branches of the link: the polling cycle's send and read over the
// HID exchange, and the "SMART UPS" read over USB.
#pragma once

#include <QString>

namespace ups {

// A reply no UPS can give: the USB exchange failed.
extern const QString kUsbFailure;

// Sends `text` (the query, or the queued command already taken from
// PendingCommand by the caller) in one HID exchange and stages the reply in
// UsbRx. Returns false when the send stopped early (a long text sent in
// pieces), in which case the caller skips its remaining send steps.
bool SendToUpsUsb(const QString& text);

// Reads the staged USB reply of every key except "SMART UPS" into RxBytes.
// Returns the reply text, or kUsbFailure.
QString ReadFromUpsUsb();

// "SMART UPS" over USB: the reply characters (alerts dropped, SmartAlert
// set), or empty when there is none.
QString ReadSmartUsb();

}  // namespace ups
