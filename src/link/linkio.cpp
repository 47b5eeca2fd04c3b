/*
 * Sends the poll query, or a queued command in its place, and reads the reply over the serial port
 * or USB, whichever PolledPath picks. SendToUps sets the io flags (CommandSent, ReadPending,
 * GotReply) that ReadFromUps and the cycle then check, and reports a queued command's serial write
 * to the command queue. ReadFromUps hands own-protocol families their raw text; for the others it
 * keeps only text that answers a named query, starts like a status line, or is a complete frame.
 */
#include "link/linkio.h"

#include "link/commands.h"
#include "link/families.h"
#include "link/linkstate.h"
#include "link/network.h"
#include "link/settings.h"
#include "link/status.h"
#include "link/usblink.h"
#include "platform/serialport.h"

namespace ups {
namespace {

constexpr qsizetype kShortestReply = 6;
// After a command the rotation starts again from the status query.
constexpr int32_t kSmartStepAfterCommand = 30;

SerialProgress& progress() { return MonitoredLink::get().serial; }

bool isAlert(uint8_t c) { return c == '!' || c == '$'; }

// Reads only when more than one byte waits, but clears the input either way, so a lone byte is
// thrown away. A '!' or '$' anywhere raises SmartAlert, and bytes below 20 are left out of the
// text.
QString readSmartSerial()
{
    SerialLink& port = Serial();
    QString text;
    if (port.bytesWaiting() > 1) {
        for (char ch : port.readAll()) {
            const auto c = static_cast<uint8_t>(ch);
            if (isAlert(c))
                Ups().io.SmartAlert = true;
            if (c >= 20)
                text += QChar(c);
        }
    }
    port.clearInput();
    return text;
}

// Each byte goes into the text and, up to RxBytes' size, into RxBytes at the same index, so a
// binary frame can be decoded from there.
QString readSerial()
{
    SerialLink& port = Serial();
    QString text;
    // Anything shorter is no reply of any family: it is dropped.
    if (port.bytesWaiting() >= kShortestReply) {
        const QByteArray in = port.readAll();
        text.reserve(in.size());
        for (qsizetype i = 0; i < in.size(); ++i) {
            const auto c = static_cast<uint8_t>(in[i]);
            text += QChar(c);
            if (i < static_cast<qsizetype>(Ups().io.RxBytes.size()))
                Ups().io.RxBytes[static_cast<size_t>(i)] = c;
        }
    }
    port.clearInput();
    return text;
}

}  // namespace

bool SerialReplyComplete()
{
    const QByteArray waiting = Serial().peekAll();
    // For example, "(230.0\r" is seven bytes ending in a carriage return, so it is complete.
    return waiting.size() >= kShortestReply && waiting.endsWith('\r');
}

LinkPath PolledPath()
{
    const Port& port = CurrentLink().port;
    if (port.isNetwork())
        return LinkPath::Network;
    // A serial port whose open failed is polled over USB until ReviveSerial reopens it.
    return port.isSerial() && !progress().openFailed ? LinkPath::Serial : LinkPath::Usb;
}

int16_t PortNumber()
{
    switch (PolledPath()) {
    case LinkPath::Serial: return CurrentLink().port.com();
    case LinkPath::Network: return kPortNetwork;
    case LinkPath::Usb: break;
    }
    return 0;
}

void SetSerialOpenFailed(bool failed) { progress().openFailed = failed; }
bool SerialOpenFailed() { return progress().openFailed; }

void ReviveSerial(int elapsedMs)
{
    const Port& port = CurrentLink().port;
    // A monitor that follows a server never opens the port the server polls.
    if (!port.isSerial() || OnNetwork() || Ups().flags.CommOk != kFalse || Serial().isOpen()) {
        progress().retryMs = 0;
        return;
    }
    // With 1000 ms cycles the count reaches 3000 on the third cycle, which then tries to open the
    // port and starts counting again from zero.
    progress().retryMs += elapsedMs;
    if (progress().retryMs < kSerialRetryMs)
        return;
    progress().retryMs = 0;
    if (Serial().open(port.device(), BaudFor(CurrentLink().ModelKey)))
        progress().openFailed = false;
}

void SendToUps(const QString& query)
{
    QString text = query;
    Ups().io.CommandSent = false;
    // A queued command goes out instead of the query, and the rotation's step is set back to the
    // status query.
    const bool queued = !Ups().io.PendingCommand.isEmpty();
    if (queued) {
        text = Ups().io.PendingCommand;
        Ups().io.CommandSent = true;
        Ups().io.SmartStep = kSmartStepAfterCommand;
    }
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    if (PolledPath() != LinkPath::Usb) {
        QByteArray out = text.toLatin1();
        // For example, "S05#S05" goes out as "S05\rS05\r".
        if (!fam.rawSerialText) {
            out.replace('#', '\r');
            out.append('\r');
        }
        // A failed query shows up as a missing reply; a failed command is
        // told to the queue, which decides whether it goes again.
        const bool written = !out.isEmpty() && Serial().write(out);
        Ups().io.ReadPending = true;
        Ups().io.GotReply = true;
        if (queued) {
            Ups().io.PendingCommand.clear();
            Commands().wrote(written);
        }
    } else if (!SendToUpsUsb(text)) {
        return;  // the rest of a long command goes out next cycle
    }
    if (text == QLatin1String("I")) {
        Ups().io.PendingCommand.clear();
    } else {
        // A queued command leaves ReadPending false, overriding the serial branch, unless
        // SentCommand names a query whose reply is awaited.
        if (queued) {
            Ups().io.PendingCommand.clear();
            Ups().io.ReadPending = false;
        }
        if (!Ups().io.SentCommand.isEmpty())
            Ups().io.ReadPending = true;
    }
}

std::optional<QString> ReadFromUps()
{
    const FamilyInfo& fam = FamilyOf(CurrentLink().ModelKey);
    const bool serial = PolledPath() != LinkPath::Usb;
    // Own-protocol families get their text unfiltered and judge it themselves.
    if (fam.own)
        return serial ? readSmartSerial() : ReadSmartUsb();

    QString text;
    if (serial) {
        text = readSerial();
    } else {
        const std::optional<QString> usb = ReadFromUpsUsb();
        if (!usb) {
            Ups().io.GotReply = false;
            return std::nullopt;
        }
        text = *usb;
    }
    Ups().io.GotReply = false;
    // A reply counts when a query was named or the text opens like a status line.
    if (!text.isEmpty() && (!Ups().io.SentCommand.isEmpty() || text.startsWith(QLatin1Char('(')))) {
        Ups().io.GotReply = true;
        return text;
    }
    // A carriage return at byte 7 marks a whole frame of seven bytes and its return; DecodeIdentJ
    // zeroes this byte so identity exchanges do not count here.
    if (Ups().io.RxBytes[7] == 13 && fam.bareFrameIsReply) {
        Ups().io.GotReply = true;
        return text;
    }
    return QString();  // no reply, which is no failure
}

}  // namespace ups
