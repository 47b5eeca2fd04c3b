// Sending to and reading from the UPS over the serial port or USB.
#pragma once

#include <QString>
#include <optional>

namespace ups {

// Sends `text` (the poll query), or the queued PendingCommand in its place.
void SendToUps(const QString& text);

// The reply to the last send: its text, empty when there is none; nullopt
// when a USB exchange failed. Fills RxBytes.
std::optional<QString> ReadFromUps();

// The whole of a text reply or frame waits on the serial port: more than
// five bytes, the last a carriage return.
bool SerialReplyComplete();

// How the cycle reaches the UPS: the settings' port, except that a serial
// port which could not be opened is polled over USB in its place (and a
// fresh start's "no port" over USB, as before the configuration is read).
enum class LinkPath { Usb, Serial, Network };
LinkPath PolledPath();
// The port polled in its stored form: 0 USB (also a serial port that failed
// to open), 1 to 4 COM1 to COM4, kPortNetwork.
int16_t PortNumber();

// Opening the settings' serial port failed (missing, busy, not allowed), or
// it opened. While failed, the link polls USB and tries the port again.
void SetSerialOpenFailed(bool failed);
bool SerialOpenFailed();

// A configured serial device that is away (missing at start-up, unplugged, a
// pty closed) is opened again every kSerialRetryMs while the link is down;
// `elapsedMs` is the time since the last cycle. When it opens, polling goes
// back to it.
void ReviveSerial(int elapsedMs);
constexpr int kSerialRetryMs = 3000;

}  // namespace ups
