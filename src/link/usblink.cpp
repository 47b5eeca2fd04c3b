#include "link/usblink.h"

#include "link/families.h"
#include "link/status.h"
#include "usb/hidusb.h"

#include <array>

namespace ups {

bool SendToUpsUsb(const QString& text)
{
    if (text.size() > kUsbMaxText) {
        PendingCommand.clear();
        ReadPending = false;
        return false;
    }

    std::array<uint8_t, 11> request{};
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        request[i] = c == QLatin1Char('#') ? 13 : static_cast<uint8_t>(c.unicode() & 0xFF);
    }
    if (FamilyOf(UpsStatus.ModelKey).usbCarriageReturn)
        request[text.size()] = 13;

    const bool ok = HidUsbWindow().ReadMydata(request.data());

    if (!CommandSent || SentCommand == QLatin1String("J")) {
        UsbRx = request;
        UsbRx[10] = request[0];
        UsbRx[0] = ok ? 100 : 0;
    }
    // Each exchange carries two bytes, yet four characters leave the text.
    if (text.size() > 4) {
        PendingCommand = text.mid(4);
        ReadPending = false;
        return false;
    }
    ReadPending = ok;
    GotReply = ok;
    return true;
}

std::optional<QString> ReadFromUpsUsb()
{
    if (UsbRx[0] != 100) {
        RxBytes[7] = 0;
        return std::nullopt;
    }
    for (int i = 1; i <= 9; ++i)
        RxBytes[i - 1] = UsbRx[i];
    for (int i = 9; i <= 12; ++i)
        RxBytes[i] = 0;
    std::fill(UsbRx.begin(), UsbRx.begin() + 10, uint8_t{0});
    QString text;
    for (int i = 0; i <= 12; ++i)
        text.append(QChar(RxBytes[i]));

    const bool statusEcho = UsbRx[10] == 'Y';
    RxBytes[7] = statusEcho ? 13 : 0;
    UsbRx[10] = 0;
    // Replies to a named query (the "J" identity) echo their own letter and
    // still reach the cycle.
    if (statusEcho || !SentCommand.isEmpty() || text.startsWith(QLatin1Char('(')))
        return text;
    return std::nullopt;
}

QString ReadSmartUsb()
{
    std::array<uint8_t, 48> buffer{};
    if (ReadPort2(buffer.data(), 47) != 0)
        return {};
    QString text;
    for (uint8_t b : buffer) {
        if (b == '$' || b == '!') {
            SmartAlert = true;
            continue;
        }
        if (b >= 20)
            text.append(QChar(b));
    }
    return text;
}

}  // namespace ups
