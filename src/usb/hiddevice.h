// The HID devices of the computer, behind an interface so the exchange logic
// can run against a scripted device when no USB hardware is present.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace ups {

struct HidDeviceInfo {
    QString path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString maker{};  // the device's own strings, empty when it has none
    QString product{};
};

// How a reply over USB ends: when `terminator` has come among its data
// bytes, or when `length` data bytes have. `echoes`: its first byte repeats
// the query's, and a reply that neither does so nor repeats the previous
// reply's first byte is refused.
struct UsbReplyEnd {
    uint8_t terminator = 0;
    int length = 0;
    bool echoes = true;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Longest input and output report, the report-id byte counted.
    // False when the device does not say.
    virtual bool reportLengths(int& inputLength, int& outputLength) = 0;
    // Starts writing one output report whole (byte 0 is the report id); the
    // device takes it in the background, so a device that stops taking
    // reports holds up nobody. False when it cannot start.
    virtual bool startWrite(const uint8_t* data, int length) = 0;
    // The write started last: 1 taken whole, 0 still under way, -1 failed.
    // A device closed with a write under way lets it end on its own.
    virtual int writeState() = 0;
    // Reads one input report into data, byte 0 being the report id (0 when
    // the device does not number its reports). Returns the bytes stored, the
    // id byte counted; 0 when nothing came within timeoutMs (0 = do not
    // wait); -1 on an error (the device is gone).
    virtual int readReport(uint8_t* data, int capacity, int timeoutMs) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Present HID interfaces, in the system's order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens an interface for reading and writing; null when it cannot be.
    virtual std::unique_ptr<HidDevice> open(const QString& path) = 0;
};

// The computer's HID devices. Tests may put a fake in their place (null
// restores the real one).
HidBackend& HidSystem();
void SetHidBackend(std::unique_ptr<HidBackend> backend);

// Report lengths from a HID report descriptor, report-id byte counted, and
// whether the device numbers its reports.
struct ReportLengths {
    int input = 0;
    int output = 0;
    bool numbered = false;
    bool valid = false;
};
ReportLengths ParseReportDescriptor(const uint8_t* desc, int size);

}  // namespace ups
