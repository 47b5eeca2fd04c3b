/*
 * Every send reports success without sending anything; the USB read always gives kUsbFailure, and
 * the SMART read is always empty.
 */
#include "usb/usblink.h"

namespace ups {

const QString kUsbFailure = QStringLiteral("\x01USB-FAILURE\x01");

bool SendToUpsUsb(const QString& text)
{
    (void)text;
    return true;
}

QString ReadFromUpsUsb() { return kUsbFailure; }

QString ReadSmartUsb() { return {}; }

}  // namespace ups
