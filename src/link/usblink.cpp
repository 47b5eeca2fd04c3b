#include "link/usblink.h"
#include "link/settings.h"

#include "link/commands.h"
#include "link/families.h"
#include "link/status.h"
#include "platform/serialdevices.h"
#include "usb/hidusb.h"

#include <array>

namespace ups {

namespace {

// PendingCommand holds the rest of a command going out in two-byte pieces,
// its final carriage return included.
bool sendingPieces = false;

uint8_t wireByte(QChar c) { return c == QLatin1Char('#') ? 13 : static_cast<uint8_t>(c.unicode() & 0xFF); }

}  // namespace

bool SendToUpsUsb(const QString& text)
{
    const bool tail = sendingPieces && CommandSent && text == PendingCommand;
    sendingPieces = tail;
    if (!tail && text.size() > kUsbMaxText) {
        PendingCommand.clear();
        ReadPending = false;
        if (CommandSent)
            Commands().dropped(QStringLiteral("%1 is too long for one USB request").arg(text));
        return false;
    }
    const bool crAfter = FamilyOf(CurrentSettings().ModelKey).usbCarriageReturn;

    // An exchange carries two bytes: a longer command goes out in
    // consecutive pieces, one a cycle, then its carriage return.
    QString rest;
    QString now = text;
    if (tail || (CommandSent && text.size() > 2)) {
        const QString wire = tail ? text : text + (crAfter ? QStringLiteral("#") : QString());
        now = wire.left(2);
        rest = wire.mid(2);
        sendingPieces = !rest.isEmpty();
    }

    std::array<uint8_t, 11> request{};
    for (int i = 0; i < now.size(); ++i)
        request[i] = wireByte(now.at(i));
    if (crAfter && !tail && now.size() == text.size())
        request[now.size()] = 13;

    const bool ok = HidUsbWindow().ReadMydata(request.data());

    if (!CommandSent || SentCommand == QLatin1String("J")) {
        UsbRx = request;
        UsbRx[10] = request[0];
        UsbRx[0] = ok ? 100 : 0;
    }
    // Each piece is a report written whole; the queue counts them.
    if (CommandSent)
        Commands().wrote(true, static_cast<int>((rest.size() + 1) / 2),
                         static_cast<int>((now.size() + rest.size() + 1) / 2));
    if (!rest.isEmpty()) {
        PendingCommand = rest;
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

QString UsbUnitPresent() { return UsbDevicePresent(QStringLiteral("%1").arg(kUpsVendorId, 4, 16, QLatin1Char('0'))); }

}  // namespace ups
