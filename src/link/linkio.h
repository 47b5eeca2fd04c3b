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

// The COMn the configuration asks for, kept while the device is away (missing
// at start-up, unplugged, a pty closed), so the link can look for it again.
// 0: none (USB).
void SetWantedSerialPort(int16_t port);
int16_t WantedSerialPort();
// No port wanted, no retry under way (a fresh start).
void ForgetWantedSerialPort();

// A configured serial device that is away (missing at start-up, unplugged, a
// pty closed) is opened again every kSerialRetryMs while the link is down;
// `elapsedMs` is the time since the last cycle. When it opens, polling goes
// back to it.
void ReviveSerial(int elapsedMs);
constexpr int kSerialRetryMs = 3000;

}  // namespace ups
