// A scripted HID bus for the USB tests: decoy interfaces, a UPS whose
// answers a test chooses, time-outs and a device that vanishes.
#pragma once

#include "usb/hiddevice.h"
#include "platform/clock.h"
#include "usb/hidusb.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ups::test {

struct FakeHidBus {
    struct Dev {
        QString path;
        uint16_t vendorId = kUpsVendorId;
        uint16_t productId = kUpsProductId;
        bool openable = true;
        bool present = true;
        int inLen = 9;
        int outLen = 9;
        QString maker{};
        QString product{};
    };
    std::vector<Dev> devices;
    // What the UPS sends back for one written report (each reply starts with
    // its report id); the default echoes the command's two bytes.
    std::function<std::vector<QByteArray>(const QByteArray& written)> respond;
    std::deque<QByteArray> waiting;  // input reports not yet read
    bool writeTimesOut = false;      // the device never takes a report
    std::vector<QByteArray> written;
    std::vector<int> timeouts;
    int enumerations = 0;
    int opens = 0;

    void addUps(const QString& path = QStringLiteral("/dev/hidraw9")) { devices.push_back({path}); }
    Dev& dev(const QString& path)
    {
        for (Dev& d : devices)
            if (d.path == path)
                return d;
        return devices.front();
    }
};

// Echo reply of a given length: id 0, the command's two bytes, then `fill`.
inline QByteArray EchoReport(const QByteArray& written, int length, char fill = 'x')
{
    QByteArray r(length, fill);
    r[0] = 0;
    r[1] = written.size() > 1 ? written[1] : char(0);
    return r;
}

// A reply as a unit sends it: 8-byte reports, each after its report-id
// byte, the last filled out with `pad`.
inline std::vector<QByteArray> SplitReports(const QByteArray& reply, char pad = '\0')
{
    std::vector<QByteArray> out;
    for (qsizetype at = 0; at < reply.size(); at += 8) {
        QByteArray r(1, '\0');
        r += reply.mid(at, 8);
        r += QByteArray(9 - r.size(), pad);
        out.push_back(r);
    }
    return out;
}

// The clock stands still but for what a test moves it.
struct FrozenClock {
    FrozenClock() { clock::setFixed(QDateTime::currentDateTimeUtc()); }
    ~FrozenClock() { clock::useSystem(); }
    FrozenClock(const FrozenClock&) = delete;
    FrozenClock& operator=(const FrozenClock&) = delete;
};

// Runs a started exchange to its end on the frozen clock, as the timer would.
inline bool RunExchange(HidUsb& h)
{
    for (int i = 0; i < 1000 && h.Busy(); ++i) {
        clock::advanceMs(kHidStepMs);
        h.Advance();
    }
    return !h.Busy();
}

class FakeHidDevice final : public HidDevice {
public:
    FakeHidDevice(std::shared_ptr<FakeHidBus> bus, QString path) : bus_(std::move(bus)), path_(std::move(path)) { }
    bool reportLengths(int& in, int& out) override
    {
        in = dev().inLen;
        out = dev().outLen;
        return true;
    }
    bool startWrite(const uint8_t* data, int length) override
    {
        if (!dev().present)
            return false;
        writeState_ = bus_->writeTimesOut ? 0 : 1;
        if (writeState_ == 0)
            return true;
        const QByteArray w(reinterpret_cast<const char*>(data), length);
        bus_->written.push_back(w);
        const auto replies = bus_->respond ? bus_->respond(w) : std::vector<QByteArray>{EchoReport(w, dev().inLen)};
        for (const QByteArray& r : replies)
            bus_->waiting.push_back(r);
        return true;
    }
    int writeState() override { return dev().present ? writeState_ : -1; }
    int readReport(uint8_t* data, int capacity, int timeoutMs) override
    {
        bus_->timeouts.push_back(timeoutMs);
        if (!dev().present)
            return -1;
        if (bus_->waiting.empty())
            return 0;
        const QByteArray r = bus_->waiting.front();
        bus_->waiting.pop_front();
        const int n = std::min<int>(capacity, static_cast<int>(r.size()));
        std::copy_n(reinterpret_cast<const uint8_t*>(r.constData()), n, data);
        return n;
    }

private:
    FakeHidBus::Dev& dev() { return bus_->dev(path_); }
    std::shared_ptr<FakeHidBus> bus_;
    QString path_;
    int writeState_ = -1;
};

class FakeHidBackend final : public HidBackend {
public:
    explicit FakeHidBackend(std::shared_ptr<FakeHidBus> bus) : bus_(std::move(bus)) { }
    std::vector<HidDeviceInfo> enumerate() override
    {
        bus_->enumerations++;
        std::vector<HidDeviceInfo> out;
        for (const auto& d : bus_->devices)
            if (d.present)
                out.push_back({d.path, d.vendorId, d.productId, d.maker, d.product});
        return out;
    }
    std::unique_ptr<HidDevice> open(const QString& path) override
    {
        bus_->opens++;
        for (const auto& d : bus_->devices)
            if (d.path == path && d.present && d.openable)
                return std::make_unique<FakeHidDevice>(bus_, path);
        return nullptr;
    }

private:
    std::shared_ptr<FakeHidBus> bus_;
};

// Installs a fresh fake bus for the life of a test and removes the exchange
// object on both ends, so no test sees another's device.
struct FakeHidScope {
    std::shared_ptr<FakeHidBus> bus = std::make_shared<FakeHidBus>();
    FakeHidScope() { SetHidBackend(std::make_unique<FakeHidBackend>(bus)); }
    ~FakeHidScope() { SetHidBackend(nullptr); }
};

}  // namespace ups::test
