/*
 * Runs one query-and-reply exchange with the UPS over a HID interface, one timer step at a time,
 * so that no step waits on the device. Begin finds or reuses a wanted interface, drains stale
 * reports and writes the request two bytes per output report. Advance follows each write and then
 * gathers input reports until the reply ends, times out or fails. finish records the outcome and
 * queues SerialEvents' arrived signal, and Outcome hands the result over. ReadPort2 reads loose
 * bytes outside an exchange, from the one HidUsb held in HidUsbState.
 */
#include "usb/hidusb.h"

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialport.h"
#include "platform/trouble.h"

#include <QRegularExpression>
#include <algorithm>

namespace ups {
namespace {

constexpr int kOutMax = 9;       // report id + 8 data bytes
constexpr int kInMax = 11;       // report id + 10 data bytes
constexpr int kDrainLimit = 64;  // the kernel keeps at most this many reports
// A reply that runs on this long without its end is noise.
constexpr int kReplyMax = 256;

std::unique_ptr<HidUsb>& Window() { return HidUsbState::get().window; }

bool wanted(const QList<UsbId>& ids, const HidDeviceInfo& d) { return ids.contains(UsbId{d.vendorId, d.productId}); }

}  // namespace

// Takes a comma list of hex vendor:product pairs. Blank entries are skipped, malformed ones go to
// bad when it is given, and a repeated pair keeps only its first place. Example: "1a:2b, , foo,
// 1A:2B" gives one id {0x1A,0x2B} and bad = ["foo"].
QList<UsbId> ParseUsbIds(const QString& text, QStringList* bad)
{
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$"));
    QList<UsbId> ids;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const QRegularExpressionMatch m = form.match(entry);
        if (!m.hasMatch()) {
            if (bad)
                bad->append(entry);
            continue;
        }
        const UsbId id{static_cast<uint16_t>(m.captured(1).toUInt(nullptr, 16)),
                       static_cast<uint16_t>(m.captured(2).toUInt(nullptr, 16))};
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QList<UsbId> WantedUsbIds()
{
    // The built-in pair always comes first. With no [Ports] USB entry it stands alone; otherwise
    // the INI's pairs follow it, without repeats.
    QList<UsbId> ids{{kUpsVendorId, kUpsProductId}};
    const std::optional<QString> text = ini::ReadWhole(AppPath(QStringLiteral("\\Power.INI")), QStringLiteral("Ports"),
                                                       QStringLiteral("USB"), QString());
    if (!text)
        return ids;
    QStringList bad;
    for (const UsbId& id : ParseUsbIds(*text, &bad))
        if (!ids.contains(id))
            ids.append(id);
    // Once per entry: the search runs again after every failed exchange.
    for (const QString& b : bad)
        trouble::Raise(QLatin1String(trouble::kSettingKindPrefix) + QStringLiteral("usb-id ") + b,
                       QStringLiteral("[Ports] USB: \"%1\" is no vendor:product pair of hexadecimal numbers "
                                      "(such as 0666:5161); it is skipped")
                           .arg(b),
                       QStringLiteral("[Ports] USB"));
    return ids;
}

QList<UsbUnit> ListUsbUnits()
{
    const QList<UsbId> ids = WantedUsbIds();
    QList<UsbUnit> units;
    for (const HidDeviceInfo& d : HidSystem().enumerate()) {
        if (!wanted(ids, d))
            continue;
        units.append({d.path, {d.vendorId, d.productId}, (d.maker + QLatin1Char(' ') + d.product).simplified()});
    }
    return units;
}

HidUsb::HidUsb(HidBackend& backend) : backend_(backend)
{
    timer_.setInterval(kHidStepMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Advance(); });
}

void HidUsb::ReleaseHid()
{
    handle_.reset();
    unread_.clear();
}

bool HidUsb::FindTheHid()
{
    ReleaseHid();
    const QList<UsbId> ids = WantedUsbIds();
    // The first wanted interface, in enumeration order, that opens is kept; false leaves handle_
    // empty.
    for (const HidDeviceInfo& d : backend_.enumerate()) {
        if (!wanted(ids, d))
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

void HidUsb::Begin(const uint8_t* request, int sendLength, UsbReplyEnd end)
{
    // A new request ends any running exchange as failed, which also drops a held device, so at
    // most one exchange runs.
    if (Busy())
        Abort();
    end_ = end;
    sent_ = request[0];
    // At least two request bytes are taken, and an odd count is padded with a zero because each
    // output report carries a pair: 3 bytes become 4, sent as pieces 0 and 1.
    sending_ = QByteArray(reinterpret_cast<const char*>(request), std::max(sendLength, 2));
    if (sending_.size() % 2)
        sending_.append('\0');
    piece_ = 0;
    reply_.clear();
    firstReport_ = true;
    beganMs_ = clock::monotonicMs();

    // A device is searched for only when none is held; a failed exchange releases it, so the next
    // Begin searches again.
    if (!handle_)
        DeviceDetected = FindTheHid();
    if (!DeviceDetected) {
        finish(false);
        return;
    }
    if (!handle_->reportLengths(inLen_, outLen_) || outLen_ > kOutMax || inLen_ > kInMax || outLen_ < 2 || inLen_ < 2) {
        finish(false);  // reports this exchange cannot carry
        return;
    }
    // A held interface keeps reports that came after an earlier time-out or
    // unasked; they are not the answer to this request.
    std::array<uint8_t, kInMax> buf{};
    for (int k = 0; k < kDrainLimit; ++k) {
        const int n = handle_->readReport(buf.data(), inLen_, 0);
        if (n < 0) {
            finish(false);
            return;
        }
        if (n == 0)
            break;
    }
    // Drained bytes are not kept either, so a later ReadPort2 sees only this exchange's reports.
    unread_.clear();
    step_ = Step::Writing;
    if (!startPiece()) {
        finish(false);
        return;
    }
    // A quick write may already be done, so the first check runs at once; the timer then repeats
    // Advance every kHidStepMs until finish stops it.
    Advance();
    if (Busy())
        timer_.start();
}

bool HidUsb::startPiece()
{
    // Byte 0, the report id, stays 0. Bytes 1 and 2 carry piece_'s pair as far as the output
    // report reaches, and the rest stay zero.
    std::array<uint8_t, kOutMax> out{};
    for (int i = 1; i < outLen_ && i <= 2; ++i)
        out[i] = static_cast<uint8_t>(sending_.at(2 * piece_ + i - 1));
    stepMs_ = clock::monotonicMs();
    return handle_->startWrite(out.data(), outLen_);
}

// Takes every waiting report without waiting. Returns true when the exchange ended here, either
// way, and false when the reports ran out first.
bool HidUsb::readWaiting()
{
    std::array<uint8_t, kInMax> buf{};
    for (int k = 0; k < kDrainLimit; ++k) {
        buf.fill(0);
        const int n = handle_->readReport(buf.data(), inLen_, 0);
        if (n < 0) {
            finish(false);
            return true;
        }
        if (n == 0)
            return false;
        stepMs_ = clock::monotonicMs();
        // A short report refreshes only what it carries; the rest keeps the
        // earlier report's bytes.
        const int got = std::min(n, inLen_);
        // Only the first report's data becomes dat_ at finish; later reports add to reply_ alone.
        if (firstReport_) {
            for (int i = 1; i < got; ++i)
                reportIn_[i] = buf[i];
            firstReport_ = false;
        }
        const QByteArray data(reinterpret_cast<const char*>(buf.data()) + 1, got - 1);
        unread_ += data;
        // The terminator is searched for in this report only, and reply_ keeps it: data "AB\rCD"
        // with terminator '\r' adds "AB\r", while unread_ still holds all five bytes.
        const qsizetype endAt = end_.terminator ? data.indexOf(static_cast<char>(end_.terminator)) : -1;
        if (endAt >= 0) {
            reply_ += data.left(endAt + 1);
            finish(true);
            return true;
        }
        reply_ += data;
        // A length end takes the whole report, so length 8 and 10 data bytes leave reply_ at 10.
        // Running past kReplyMax with no end fails the exchange.
        if ((end_.length > 0 && reply_.size() >= end_.length) || reply_.size() > kReplyMax) {
            finish(end_.length > 0 && reply_.size() >= end_.length);
            return true;
        }
    }
    return false;
}

void HidUsb::Advance()
{
    while (step_ == Step::Writing) {
        const int state = handle_->writeState();
        if (state < 0 || (state == 0 && clock::monotonicMs() - stepMs_ >= kHidWriteTimeoutMs)) {
            finish(false);
            return;
        }
        if (state == 0)
            return;
        // piece_ counts pairs sent. With 4 bytes, pieces 0 and 1 go out, and reading starts when
        // 2·2 reaches the size.
        if (2 * ++piece_ < sending_.size()) {
            if (!startPiece()) {
                finish(false);
                return;
            }
        } else {
            step_ = Step::Reading;
            stepMs_ = clock::monotonicMs();
        }
    }
    if (step_ != Step::Reading || readWaiting())
        return;
    // Two limits apply: silence since the last report (or since writing ended), and the whole
    // exchange since Begin.
    const qint64 now = clock::monotonicMs();
    if (now - stepMs_ >= kHidReadTimeoutMs || now - beganMs_ >= kHidReplyTimeoutMs)
        finish(false);  // time-out: as if there were no device
}

void HidUsb::Abort()
{
    if (Busy())
        finish(false);
}

// Every exchange ends here. A failure while a device was held releases it, so that Begin searches
// again.
void HidUsb::finish(bool ok)
{
    const bool ran = Busy();
    step_ = Step::Idle;
    timer_.stop();
    if (!ok && DeviceDetected) {
        ReleaseHid();
        DeviceDetected = false;
    }
    ok_ = ok;
    if (ok) {
        for (int i = 0; i < kHidDatBytes; ++i)
            dat_[i] = reportIn_[i + 1];
    }
    const uint8_t first = ok ? dat_[0] : kHidNoReply;
    // With echoes, the first data byte must match the query's first byte or the previous
    // exchange's first byte. After a failure LastFirstByte is kHidNoReply, so in practice the next
    // reply must match the query.
    result_ = ok && DeviceDetected && (!end_.echoes || first == sent_ || first == LastFirstByte);
    LastFirstByte = first;
    if (!ok)
        reply_.clear();
    // Queued: whoever hears of it may unload this object.
    if (ran)
        QMetaObject::invokeMethod(
            &SerialEvents(), [] { emit SerialEvents().arrived(); }, Qt::QueuedConnection);
}

// Returns the echo-checked result, which can be false even when data was copied; a failed exchange
// leaves only kHidNoReply in dat[0].
bool HidUsb::Outcome(uint8_t* dat) const
{
    if (ok_)
        std::copy(dat_.begin(), dat_.end(), dat);
    else
        dat[0] = kHidNoReply;
    return result_;
}

// Returns 0 when bytes were copied and 1 otherwise. unread_ is used first, then waiting reports
// until length bytes are in; bytes beyond length are not kept, and a read error releases the
// device.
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

// Made on first use on the current HidSystem backend; after UnloadHidUsb the next call makes a new
// one.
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
