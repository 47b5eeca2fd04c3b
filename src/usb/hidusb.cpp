#include "usb/hidusb.h"

#include <algorithm>

namespace ups {
namespace {

constexpr int kOutMax = 9;       // report id + 8 data bytes
constexpr int kInMax = 11;       // report id + 10 data bytes
constexpr int kDrainLimit = 64;  // the kernel keeps at most this many reports

std::unique_ptr<HidUsb>& Window()
{
    static std::unique_ptr<HidUsb> w;
    return w;
}

}  // namespace

void HidUsb::ReleaseHid()
{
    handle_.reset();
    unread_.clear();
}

bool HidUsb::FindTheHid()
{
    ReleaseHid();
    for (const HidDeviceInfo& d : backend_.enumerate()) {
        if (d.vendorId != kUpsVendorId || d.productId != kUpsProductId)
            continue;
        // Another interface of the same ids that will not open (taken, no
        // access) is passed over, never taken for the UPS.
        if (auto dev = backend_.open(d.path)) {
            handle_ = std::move(dev);
            return true;
        }
    }
    return false;
}

bool HidUsb::exchange(uint8_t* dat)
{
    int inLen = 0, outLen = 0;
    if (!handle_->reportLengths(inLen, outLen) || outLen > kOutMax || inLen > kInMax || outLen < 2 || inLen < 2)
        return false;  // reports this exchange cannot carry

    // A held interface keeps reports that came after an earlier time-out or
    // unasked; they are not the answer to this command.
    std::array<uint8_t, kInMax> buf{};
    for (int k = 0; k < kDrainLimit; ++k) {
        const int n = handle_->readReport(buf.data(), inLen, 0);
        if (n < 0)
            return false;
        if (n == 0)
            break;
    }
    unread_.clear();

    std::array<uint8_t, kOutMax> out{};
    for (int i = 1; i < outLen; ++i)
        out[i] = reportOut_[i - 1];
    if (!handle_->writeReport(out.data(), outLen, kHidWriteTimeoutMs))
        return false;

    buf.fill(0);
    const int n = handle_->readReport(buf.data(), inLen, kHidReadTimeoutMs);
    if (n <= 0)
        return false;  // time-out or gone: as if there were no device
    // A short report refreshes only what it carries; the rest keeps the
    // earlier report's bytes.
    const int got = std::min(n, inLen);
    for (int i = 1; i < got; ++i)
        reportIn_[i] = buf[i];
    unread_ = QByteArray(reinterpret_cast<const char*>(buf.data()) + 1, got - 1);
    for (int i = 0; i <= 8; ++i)
        dat[i] = reportIn_[i + 1];
    return true;
}

bool HidUsb::ReadMydata(uint8_t* dat)
{
    reportOut_[0] = dat[0];
    reportOut_[1] = dat[1];
    const uint8_t sent = dat[0];
    dat[0] = 255;

    if (!handle_)
        DeviceDetected = FindTheHid();
    if (DeviceDetected && !exchange(dat)) {
        ReleaseHid();
        DeviceDetected = false;
        dat[0] = 255;
    }

    const uint8_t first = dat[0];
    const bool result = DeviceDetected && (first == sent || first == LastFirstByte);
    LastFirstByte = first;
    return result;
}

int HidUsb::ReadPort2(uint8_t* buffer, int length)
{
    if (!buffer || length <= 0)
        return 1;
    std::fill(buffer, buffer + length + 1, uint8_t{0});
    if (!handle_)
        return 1;
    int inLen = 0, outLen = 0;
    if (!handle_->reportLengths(inLen, outLen) || inLen > kInMax || inLen < 2)
        return 1;

    QByteArray text = unread_;
    unread_.clear();
    std::array<uint8_t, kInMax> buf{};
    for (int k = 0; k < kDrainLimit && text.size() < length; ++k) {
        const int n = handle_->readReport(buf.data(), inLen, 0);
        if (n < 0) {
            ReleaseHid();
            DeviceDetected = false;
            return 1;
        }
        if (n == 0)
            break;
        text.append(reinterpret_cast<const char*>(buf.data()) + 1, std::min(n, inLen) - 1);
    }
    if (text.isEmpty())
        return 1;
    const int count = std::min<int>(length, static_cast<int>(text.size()));
    std::copy_n(reinterpret_cast<const uint8_t*>(text.constData()), count, buffer);
    return 0;
}

HidUsb& HidUsbWindow()
{
    auto& w = Window();
    if (!w)
        w = std::make_unique<HidUsb>(HidSystem());
    return *w;
}

bool HidUsbLoaded() { return static_cast<bool>(Window()); }

void UnloadHidUsb() { Window().reset(); }

int ReadPort2(uint8_t* buffer, int length) { return HidUsbWindow().ReadPort2(buffer, length); }

}  // namespace ups
