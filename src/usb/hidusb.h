// The USB exchange with the UPS: find its HID interface (vendor 0666,
// product 5161, or an identifier [Ports] USB= adds) and trade output reports
// for the input reports of one reply, without ever waiting on the device.
#pragma once

#include "platform/current.h"
#include "usb/hiddevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>

namespace ups {

constexpr uint16_t kUpsVendorId = 0x0666;
constexpr uint16_t kUpsProductId = 0x5161;
// Bounds of one exchange: each output report must be taken, and each input
// report of a reply come, within these; the whole reply within
// kHidReplyTimeoutMs. A silent device costs one missed reply.
constexpr int kHidWriteTimeoutMs = 150;
constexpr int kHidReadTimeoutMs = 300;
constexpr int kHidReplyTimeoutMs = 1000;
// How often a running exchange looks at the device.
constexpr int kHidStepMs = 5;
// The first byte handed back when there was no reply.
constexpr uint8_t kHidNoReply = 255;
// Data bytes handed back from the first input report.
constexpr int kHidDatBytes = 9;

struct UsbId {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool operator==(const UsbId&) const = default;
};

// "VVVV:PPPP" entries, hexadecimal, comma-separated; the entries that are
// not one go to `bad`.
QList<UsbId> ParseUsbIds(const QString& text, QStringList* bad);
// The identifiers looked for: 0666:5161, then those of [Ports] USB= in
// Power.INI. A bad entry is said once on standard error and skipped.
QList<UsbId> WantedUsbIds();

// A HID unit with one of the wanted identifiers, for a person to pick.
struct UsbUnit {
    QString path;
    UsbId id;
    QString description;  // maker and product, as the unit tells them
};
QList<UsbUnit> ListUsbUnits();

class HidUsb {
public:
    explicit HidUsb(HidBackend& backend);
    ~HidUsb() { ReleaseHid(); }
    HidUsb(const HidUsb&) = delete;
    HidUsb& operator=(const HidUsb&) = delete;

    // Searches the present HID interfaces afresh; true when the UPS was
    // found, whose interface is then held open.
    bool FindTheHid();

    // Starts an exchange and returns at once: the first `sendLength` bytes of
    // `request` go out two to an output report (one report when there are
    // two or fewer), then input reports are read until the reply ends as
    // `end` says. It may be over on return (no device, a device that answers
    // at once); else a timer moves it on, and SerialEvents().arrived() says
    // when it is over.
    void Begin(const uint8_t* request, int sendLength, UsbReplyEnd end);
    bool Busy() const { return step_ != Step::Idle; }
    // Moves a running exchange on as far as it goes without waiting.
    void Advance();
    // Ends a running exchange now: a reply not yet whole is a failure.
    void Abort();

    // The last exchange's outcome. dat (9 bytes at least) gets the first
    // input report's bytes 1..9, or 255 in byte 0 when the UPS was not
    // found or the exchange failed (other bytes left alone). True when the
    // whole reply came and, for a reply that echoes, its first byte was the
    // sent one or the previous reply's.
    bool Outcome(uint8_t* dat) const;
    // The data bytes of the last reply, up to its end.
    QByteArray Reply() const { return reply_; }

    // The device's answer beyond the exchange: the data bytes of the last
    // exchange's reports not yet taken, then any reports waiting since, up
    // to `length` bytes into a zeroed buffer. 0 when the buffer holds them.
    int ReadPort2(uint8_t* buffer, int length);

    bool DeviceDetected = false;
    uint8_t LastFirstByte = 0;

private:
    enum class Step { Idle, Writing, Reading };
    bool startPiece();
    bool readWaiting();
    void finish(bool ok);
    void ReleaseHid();

    HidBackend& backend_;
    // The UPS interface is held between exchanges and searched for again
    // only after a failure; enumerating and opening every poll gains nothing.
    std::unique_ptr<HidDevice> handle_;
    std::array<uint8_t, 11> reportIn_{};
    QByteArray unread_;

    Step step_ = Step::Idle;
    QTimer timer_;
    QByteArray sending_;
    int piece_ = 0;
    int inLen_ = 0;
    int outLen_ = 0;
    UsbReplyEnd end_;
    uint8_t sent_ = 0;
    bool firstReport_ = false;
    qint64 beganMs_ = 0;
    qint64 stepMs_ = 0;  // when the current write began or the last report came
    QByteArray reply_;
    std::array<uint8_t, kHidDatBytes> dat_{};
    bool ok_ = false;
    bool result_ = false;
};

// The exchange object of a run, created by its first use.
struct HidUsbState : Current<HidUsbState> {
    std::unique_ptr<HidUsb> window;
};
HidUsb& HidUsbWindow();
// True while it exists (tests).
bool HidUsbLoaded();

// Releases the USB exchange object; the next exchange creates it again.
void UnloadHidUsb();

// The "SMART UPS" read over USB: `buffer` has length + 1 bytes.
int ReadPort2(uint8_t* buffer, int length);

}  // namespace ups
