// The real HID devices, on hidapi's hidraw backend.
#include "usb/hiddevice.h"

#include "usb/hidusb.h"

#include <hidapi/hidapi.h>

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <thread>

namespace ups {
namespace {

// The usual 8-byte reports, used when the system will not show the
// descriptor.
constexpr ReportLengths kUsualLengths{9, 9, false, true};

ReportLengths LengthsFor(const QString& path)
{
#ifdef __linux__
    // hidraw paths are /dev/hidrawN; the kernel publishes the descriptor.
    const QString node = QFileInfo(path).fileName();
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (node.startsWith(QLatin1String("hidraw")) && f.open(QIODevice::ReadOnly)) {
        const QByteArray d = f.read(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
        const ReportLengths r =
            ParseReportDescriptor(reinterpret_cast<const uint8_t*>(d.constData()), static_cast<int>(d.size()));
        if (r.valid)
            return r;
    }
#else
    (void)path;
#endif
    return kUsualLengths;
}

QString wide(const wchar_t* s) { return s ? QString::fromWCharArray(s).trimmed() : QString(); }

// hidraw writes block in the kernel for seconds when a device stops taking
// reports, and hidapi has no write time-out: each write runs on a
// short-lived thread. A device closed while its write is still under way is
// closed by that thread once the kernel lets go.
struct WriteJob {
    std::mutex m;
    bool done = false;
    bool abandoned = false;
    int result = -1;
    int length = 0;
};

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* dev, ReportLengths lengths) : dev_(dev), lengths_(lengths) { }
    ~HidapiDevice() override
    {
        if (!dev_)
            return;
        if (job_) {
            const std::lock_guard lock(job_->m);
            if (!job_->done) {
                job_->abandoned = true;
                return;
            }
        }
        hid_close(dev_);
    }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    bool reportLengths(int& inputLength, int& outputLength) override
    {
        inputLength = lengths_.input;
        outputLength = lengths_.output;
        return lengths_.valid;
    }

    bool startWrite(const uint8_t* data, int length) override
    {
        if (!dev_ || writeState() == 0)
            return false;
        auto job = std::make_shared<WriteJob>();
        job->length = length;
        std::vector<uint8_t> bytes(data, data + length);
        hid_device* dev = dev_;
        try {
            std::thread([job, dev, bytes = std::move(bytes)] {
                const int r = hid_write(dev, bytes.data(), bytes.size());
                std::unique_lock lock(job->m);
                job->result = r;
                job->done = true;
                if (job->abandoned) {
                    lock.unlock();
                    hid_close(dev);
                }
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        job_ = std::move(job);
        return true;
    }

    int writeState() override
    {
        if (!job_)
            return -1;
        const std::lock_guard lock(job_->m);
        if (!job_->done)
            return 0;
        return job_->result == job_->length ? 1 : -1;
    }

    int readReport(uint8_t* data, int capacity, int timeoutMs) override
    {
        if (!dev_ || capacity < 2)
            return -1;
        if (lengths_.numbered) {
            const int n = hid_read_timeout(dev_, data, static_cast<size_t>(capacity), timeoutMs);
            return n < 0 ? -1 : n;
        }
        // Unnumbered reports arrive without the id byte; give them one.
        const int n = hid_read_timeout(dev_, data + 1, static_cast<size_t>(capacity - 1), timeoutMs);
        if (n < 0)
            return -1;
        data[0] = 0;
        return n == 0 ? 0 : n + 1;
    }

private:
    hid_device* dev_;
    ReportLengths lengths_;
    std::shared_ptr<WriteJob> job_;
};

class HidapiBackend final : public HidBackend {
public:
    HidapiBackend() { ok_ = hid_init() == 0; }
    ~HidapiBackend() override
    {
        if (ok_)
            hid_exit();
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> out;
        if (!ok_)
            return out;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d; d = d->next)
            out.push_back({QString::fromLocal8Bit(d->path), d->vendor_id, d->product_id, wide(d->manufacturer_string),
                           wide(d->product_string)});
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<HidDevice> open(const QString& path) override
    {
        if (!ok_)
            return nullptr;
        const QByteArray p = path.toLocal8Bit();
        hid_device* dev = hid_open_path(p.constData());
        if (!dev)
            return nullptr;
        return std::make_unique<HidapiDevice>(dev, LengthsFor(path));
    }

private:
    bool ok_ = false;
};

std::unique_ptr<HidBackend>& Slot()
{
    static std::unique_ptr<HidBackend> backend;
    return backend;
}

}  // namespace

HidBackend& HidSystem()
{
    auto& b = Slot();
    if (!b)
        b = std::make_unique<HidapiBackend>();
    return *b;
}

void SetHidBackend(std::unique_ptr<HidBackend> backend)
{
    UnloadHidUsb();  // it may hold a device of the backend going away
    Slot() = std::move(backend);
}

}  // namespace ups
