#include "link/usblink.h"
#include "link/settings.h"

#include "link/commands.h"
#include "link/families.h"
#include "link/linkstate.h"
#include "link/status.h"
#include "usb/hidusb.h"

#include <array>

namespace ups {

namespace {

UsbExchange& exchange() { return MonitoredLink::get().usb; }

uint8_t wireByte(QChar c) { return c == QLatin1Char('#') ? 13 : static_cast<uint8_t>(c.unicode() & 0xFF); }

// What the exchange's outcome sets is set as it would have been had the
// exchange ended within the send; a success changes nothing set since.
void settle()
{
    UsbExchange& x = exchange();
    UsbExchange::InFlight f = x.inFlight;
    x.inFlight.active = false;
    // An exchange whose object was unloaded meanwhile came to nothing.
    const bool ok = HidUsbLoaded() && HidUsbWindow().Outcome(f.request.data());
    if (!HidUsbLoaded())
        f.request[0] = kHidNoReply;
    if (f.stage) {
        Ups().io.UsbRx = f.request;
        Ups().io.UsbRx[10] = f.request[0];
        Ups().io.UsbRx[0] = ok ? 100 : 0;
        x.wholeReply = ok && f.whole ? HidUsbWindow().Reply() : QByteArray();
    }
    if (f.sets && !ok) {
        Ups().io.GotReply = false;
        Ups().io.ReadPending = Ups().io.ReadPending && f.keepsReadPending;
    }
}

}  // namespace

bool SendToUpsUsb(const QString& text)
{
    SettleUsb(true);
    UsbExchange& x = exchange();
    const bool tail = x.sendingPieces && Ups().io.CommandSent && text == Ups().io.PendingCommand;
    x.sendingPieces = tail;
    if (!tail && text.size() > kUsbMaxText) {
        Ups().io.PendingCommand.clear();
        Ups().io.ReadPending = false;
        if (Ups().io.CommandSent)
            Commands().dropped(QStringLiteral("%1 is too long for one USB request").arg(text));
        return false;
    }
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    const bool crAfter = fam.usbCarriageReturn;

    // An exchange carries two bytes: a longer command goes out in
    // consecutive pieces, one a cycle, then its carriage return.
    QString rest;
    QString now = text;
    if (tail || (Ups().io.CommandSent && text.size() > 2)) {
        const QString wire = tail ? text : text + (crAfter ? QStringLiteral("#") : QString());
        now = wire.left(2);
        rest = wire.mid(2);
        x.sendingPieces = !rest.isEmpty();
    }

    std::array<uint8_t, 11> request{};
    for (int i = 0; i < now.size(); ++i)
        request[i] = wireByte(now.at(i));
    const bool crSent = crAfter && !tail && now.size() == text.size();
    if (crSent)
        request[now.size()] = 13;
    // A longer query goes out whole in one exchange, two bytes a report.
    const int sendLength =
        !Ups().io.CommandSent && now.size() > 2 ? static_cast<int>(now.size()) + (crSent ? 1 : 0) : 2;

    // A line reply spans reports, so the replies to the line families' own
    // queries are read whole too.
    const bool named = Ups().io.SentCommand == QLatin1String("J") ||
                       (fam.usbReply.terminator && Ups().io.SentCommand == QLatin1String(fam.identUsb));
    x.inFlight = {true,
                  request,
                  !Ups().io.CommandSent || named,
                  rest.isEmpty(),
                  text != QLatin1String("I") && !Ups().io.SentCommand.isEmpty(),
                  fam.usbReply.terminator != 0};
    if (rest.isEmpty()) {
        Ups().io.ReadPending = true;
        Ups().io.GotReply = true;
    }
    HidUsbWindow().Begin(request.data(), sendLength, fam.usbReply);
    SettleUsb(false);
    // Each piece is a report written whole; the queue counts them.
    if (Ups().io.CommandSent)
        Commands().wrote(true, static_cast<int>((rest.size() + 1) / 2),
                         static_cast<int>((now.size() + rest.size() + 1) / 2));

    if (!rest.isEmpty()) {
        Ups().io.PendingCommand = rest;
        Ups().io.ReadPending = false;
        return false;
    }
    return true;
}

bool SettleUsb(bool force)
{
    if (!exchange().inFlight.active)
        return true;
    if (HidUsbLoaded() && HidUsbWindow().Busy()) {
        if (!force)
            return false;
        HidUsbWindow().Abort();
    }
    settle();
    return true;
}

bool UsbReplyWaiting() { return SettleUsb(false) && Ups().io.ReadPending && Ups().io.UsbRx[0] == 100; }

std::optional<QString> ReadFromUpsUsb()
{
    SettleUsb(true);
    if (Ups().io.UsbRx[0] != 100) {
        Ups().io.RxBytes[7] = 0;
        return std::nullopt;
    }
    QByteArray& wholeReply = exchange().wholeReply;
    if (!wholeReply.isEmpty()) {
        // Read as the serial port's reply is.
        QString text;
        for (qsizetype i = 0; i < wholeReply.size(); ++i) {
            const auto c = static_cast<uint8_t>(wholeReply[i]);
            text += QChar(c);
            if (i < static_cast<qsizetype>(Ups().io.RxBytes.size()))
                Ups().io.RxBytes[static_cast<size_t>(i)] = c;
        }
        wholeReply.clear();
        Ups().io.UsbRx.fill(0);
        return text;
    }
    for (int i = 1; i <= 9; ++i)
        Ups().io.RxBytes[i - 1] = Ups().io.UsbRx[i];
    for (int i = 9; i <= 12; ++i)
        Ups().io.RxBytes[i] = 0;
    std::fill(Ups().io.UsbRx.begin(), Ups().io.UsbRx.begin() + 10, uint8_t{0});
    QString text;
    for (int i = 0; i <= 12; ++i)
        text.append(QChar(Ups().io.RxBytes[i]));

    const bool statusEcho = Ups().io.UsbRx[10] == 'Y';
    Ups().io.RxBytes[7] = statusEcho ? 13 : 0;
    Ups().io.UsbRx[10] = 0;
    // Replies to a named query (the "J" identity) echo their own letter and
    // still reach the cycle.
    if (statusEcho || !Ups().io.SentCommand.isEmpty() || text.startsWith(QLatin1Char('(')))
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
            Ups().io.SmartAlert = true;
            continue;
        }
        if (b >= 20)
            text.append(QChar(b));
    }
    return text;
}

QStringList UsbUnitsPresent()
{
    QStringList out;
    for (const UsbUnit& u : ListUsbUnits())
        out.append(u.description.isEmpty() ? QStringLiteral("%1:%2")
                                                 .arg(u.id.vendorId, 4, 16, QLatin1Char('0'))
                                                 .arg(u.id.productId, 4, 16, QLatin1Char('0'))
                                           : u.description);
    return out;
}

QString UsbUnitPresent()
{
    const QStringList units = UsbUnitsPresent();
    return units.isEmpty() ? QString() : units.first();
}

}  // namespace ups
