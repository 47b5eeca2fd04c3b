// The USB exchange with the UPS: find its HID interface (vendor 0666,
// product 5161) and trade one output report for one input report.
#pragma once

#include "usb/hiddevice.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>

namespace ups {

constexpr uint16_t kUpsVendorId = 0x0666;
constexpr uint16_t kUpsProductId = 0x5161;
// Bounds of one exchange: a silent device costs one missed reply and under
// half a second, never a frozen UI.
constexpr int kHidWriteTimeoutMs = 150;
constexpr int kHidReadTimeoutMs = 300;

class HidUsb {
public:
    explicit HidUsb(HidBackend& backend) : backend_(backend) { }
    ~HidUsb() { ReleaseHid(); }
    HidUsb(const HidUsb&) = delete;
    HidUsb& operator=(const HidUsb&) = delete;

    // Searches the present HID interfaces afresh; true when the UPS was
    // found, whose interface is then held open.
    bool FindTheHid();

    // dat has at least 9 bytes; bytes 0 and 1 are the command's first two.
    // Found: bytes 0..8 become input report bytes 1..9. Not found (or the
    // exchange failed): byte 0 becomes 255. True when the UPS answered with
    // the sent first byte or with the previous answer's first byte.
    bool ReadMydata(uint8_t* dat);

    // The device's answer beyond the exchange: the data bytes of the last
    // exchange's report not yet taken, then any reports waiting since, up
    // to `length` bytes into a zeroed buffer. 0 when the buffer holds them.
    int ReadPort2(uint8_t* buffer, int length);

    bool DeviceDetected = false;
    uint8_t LastFirstByte = 0;

private:
    bool exchange(uint8_t* dat);
    void ReleaseHid();

    HidBackend& backend_;
    // The UPS interface is held between exchanges and searched for again
    // only after a failure; enumerating and opening every poll gains nothing.
    std::unique_ptr<HidDevice> handle_;
    std::array<uint8_t, 8> reportOut_{};
    std::array<uint8_t, 11> reportIn_{};
    QByteArray unread_;
};

// The exchange object, created by its first use.
HidUsb& HidUsbWindow();
// True while it exists (tests).
bool HidUsbLoaded();

// Releases the USB exchange object; the next exchange creates it again.
void UnloadHidUsb();

// The "SMART UPS" read over USB: `buffer` has length + 1 bytes.
int ReadPort2(uint8_t* buffer, int length);

}  // namespace ups
