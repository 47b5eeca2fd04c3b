// What others may ask of the state the link owns; the link stays its one
// writer.
#pragma once

#include "link/battery.h"
#include "link/commands.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/current.h"

#include <QByteArray>
#include <array>

namespace ups {

// The serial port's progress.
struct SerialProgress {
    bool openFailed = false;
    int32_t retryMs = 0;  // since the last attempt to open the wanted device again
};

// The USB exchanges' progress.
struct UsbExchange {
    // PendingCommand holds the rest of a command going out in two-byte
    // pieces, its final carriage return included.
    bool sendingPieces = false;
    // The exchange under way and what its outcome decides once it is over.
    struct InFlight {
        bool active = false;
        std::array<uint8_t, kUsbReportBytes> request{};
        bool stage = false;  // its reply is staged in UsbRx for the next read
        bool sets = false;   // its outcome sets ReadPending and GotReply
        // The reply to a named query is read whatever came, the failure included.
        bool keepsReadPending = false;
        bool whole = false;  // a reply of several reports, read whole
    } inFlight;
    // The whole of a reply of several reports, staged with UsbRx.
    QByteArray wholeReply;
};

// What the battery's readings taught of its string, per model key.
struct BatteryLatch {
    BatteryStringSetting setting;
    QString key;
    int cells = 0;
};

// The link for one run: the monitored UPS's state, the command queue, the
// port and model it polls with, and the progress of the serial port, the USB
// exchange and the battery string. A new one is a fresh start of the link:
// whoever listened to the old UPS state or queue is not carried over.
class MonitoredLink : public Current<MonitoredLink> {
public:
    UpsState ups;
    UpsState* used = nullptr;  // polled in its place while set (UseUps)
    CommandQueue commands;
    LinkSettings settings;
    SerialProgress serial;
    UsbExchange usb;
    BatteryLatch battery;
};

// Before the first cycle: the counts from zero, no link yet, and the
// utility taken as good until the UPS says otherwise.
void BeginMonitoring();

// A state of its own for a port test's replies to go through the decoders,
// polled in place of the monitored UPS's while this lives, all within one
// call on the UI thread.
class ScratchLinkState {
public:
    ScratchLinkState() : use_(state_) { }
    const UpsStatusRec& status() const { return state_.status; }
    UpsStatusRec& status() { return state_.status; }
    // A reply as the decoders find a binary frame: in the receive bytes.
    void putFrame(const QByteArray& reply);

private:
    UpsState state_;
    UseUps use_;
};

}  // namespace ups
