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
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Longest input and output report, the report-id byte counted.
    // False when the device does not say.
    virtual bool reportLengths(int& inputLength, int& outputLength) = 0;
    // Writes one output report whole; byte 0 is the report id.
    // False on an error or when the device has not taken it within timeoutMs.
    virtual bool writeReport(const uint8_t* data, int length, int timeoutMs) = 0;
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
