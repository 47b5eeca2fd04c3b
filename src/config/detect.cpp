/*
 * Finds which UPS answers on which device: Detector walks the device list and, on each serial
 * device, tries every listed family in turn, driven by four single-shot timers and by steps queued
 * on the event loop. Each family try opens and locks the port at that family's line settings and
 * sends the status probe. When the status reply is accepted, it sends the identity probe, and a
 * reply counts as whole once no bytes have come for kQuietMs. The free functions build each
 * family's probe bytes and judge replies in a scratch link state; the connection test uses them
 * too. The monitor's own serial port is closed while its device is tried and reopened afterwards.
 */
#include "config/detect.h"

#include "config/loadconfig.h"
#include "link/families.h"
#include "link/linkio.h"
#include "link/linkstate.h"
#include "link/settings.h"
#include "link/status.h"
#include "link/usblink.h"
#include "platform/ini.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"

#include <algorithm>
#include <sys/file.h>

namespace ups {
namespace {

// A reply is whole once the line has been quiet this long.
constexpr int kQuietMs = 150;

// One list for the whole process, set by SetExtraDetectDevices and read by DetectDevices; as a
// function-local static it is built on first use.
QStringList& extraDevices()
{
    static QStringList extra;
    return extra;
}

// Drops every trailing CR and LF in any mix, so "AB\r\n" becomes "AB".
QString withoutLineEnd(QString text)
{
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Null text reads as empty, and empty text gets no CR. Otherwise, unless the family sends raw
// text, each '#' becomes a CR and one CR ends the query: "Q1" goes out as "Q1\r", and "A#B" as
// "A\rB\r".
QByteArray onTheLine(const FamilyInfo& fam, const char* text)
{
    QByteArray out(text ? text : "");
    if (out.isEmpty() || fam.rawSerialText)
        return out;
    out.replace('#', '\r');
    return out + '\r';
}

}  // namespace

FamilyProbe ProbeOf(const FamilyInfo& fam)
{
    // A family with its own probe sends its bytes exactly as given; a null member gives an empty
    // query.
    if (fam.own)
        return {QByteArray(fam.own->probe ? fam.own->probe : ""),
                QByteArray(fam.own->probeIdentity ? fam.own->probeIdentity : "")};
    return {onTheLine(fam, fam.pollQuery), onTheLine(fam, fam.identSerial)};
}

bool ProbeStatusAnswered(const FamilyInfo& fam, const QByteArray& reply)
{
    const QString text = QString::fromLatin1(reply);
    // An own-probe family without a probeAnswered check never has a status reply accepted.
    if (fam.own)
        return fam.own->probeAnswered && fam.own->probeAnswered(text);
    ScratchLinkState scratch;  // a frame is judged in the link's receive bytes
    scratch.putFrame(reply);
    return fam.accepts(text);
}

QString ProbeIdentity(const FamilyInfo& fam, const QByteArray& reply)
{
    const QString text = QString::fromLatin1(reply);
    // For a family with its own probe, the whole reply is its identity, with line ends dropped and
    // blanks collapsed.
    if (fam.own)
        return withoutLineEnd(text).simplified();
    // Without an identity query there is nothing to read, so the identity is empty.
    if (!fam.identSerial)
        return {};
    ScratchLinkState scratch;
    UpsStatusRec& got = scratch.status();
    // Cleared so that only what this reply sets is seen; a model that is still empty afterwards
    // means the reply did not read as this family's.
    got.ModelName.clear();
    got.Manufacturer.clear();
    // As it came, else without its line end (a fixed-width identity keeps
    // its blanks).
    for (const QString& t : {text, withoutLineEnd(text)})
        if (got.ModelName.trimmed().isEmpty())
            fam.identity(QLatin1String(fam.identSerial), t, true);
    // Model and maker are joined by one blank, so model "X1" and maker "M" give "X1 M". A maker
    // without a model counts as no identity.
    if (got.ModelName.trimmed().isEmpty())
        return {};
    return (got.ModelName.trimmed() + QLatin1Char(' ') + got.Manufacturer.trimmed()).simplified();
}

void SetExtraDetectDevices(const QStringList& devices) { extraDevices() = devices; }

QStringList DetectDevices(const QStringList& first)
{
    // USB is always first, and no later list can add it twice. Each later entry is trimmed and
    // kept only once, so a device that [Ports] names and the system also lists is tried at its
    // first place.
    QStringList out{QStringLiteral("USB")};
    auto add = [&out](const QString& d) {
        if (!d.trimmed().isEmpty() && !out.contains(d.trimmed()))
            out << d.trimmed();
    };
    for (const QString& d : first)
        add(d);
    const ini::Section ports = ini::ReadSection(PowerIniPath(), QStringLiteral("Ports"));
    // Only COM1 to COM4 are read from [Ports]; an absent key adds nothing, because blank entries
    // are skipped.
    for (int n = 1; n <= 4; ++n)
        add(ports.whole(QStringLiteral("COM%1").arg(n), QString()));
    for (const SerialDevice& d : ListSerialDevices())
        add(d.path);
    for (const QString& d : extraDevices())
        add(d);
    return out;
}

Detector::Detector(QObject* parent) : QObject(parent)
{
    // Each of the four timers fires once per start. answerTimer_ bounds the wait for a reply's
    // first bytes, quietTimer_ ends a reply after kQuietMs without bytes, tryTimer_ bounds one
    // family's try, and totalTimer_ bounds the whole run.
    for (QTimer* t : {&answerTimer_, &quietTimer_, &tryTimer_, &totalTimer_})
        t->setSingleShot(true);
    quietTimer_.setInterval(kQuietMs);
    // Every chunk of bytes cancels the wait for an answer and restarts the quiet wait, so a reply
    // that arrives in pieces is judged once, after its last piece.
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        reply_ += port_.readAll();
        answerTimer_.stop();
        quietTimer_.start();
    });
    connect(&quietTimer_, &QTimer::timeout, this, [this] { replyComplete(); });
    connect(&answerTimer_, &QTimer::timeout, this, [this] { noReply(); });
    connect(&tryTimer_, &QTimer::timeout, this, [this] {
        // Bytes still coming at the bound are judged as they stand.
        if (quietTimer_.isActive()) {
            quietTimer_.stop();
            replyComplete();
        } else {
            noReply();
        }
    });
    // The whole run's bound ends the run wherever it is, with the devices tried so far. finish
    // also closes the port and gives back the lent one.
    connect(&totalTimer_, &QTimer::timeout, this, [this] {
        result_.timedOut = true;
        finish();
    });
}

Detector::~Detector()
{
    // Closed with its window: the port goes back, nobody is told.
    done_ = nullptr;
    progress_ = nullptr;
    if (running_)
        finish();
}

void Detector::start(const QStringList& devices, Progress progress, Done done, Bounds bounds)
{
    // A new start ends a run in progress as cancelled, so the old done handler is told before the
    // new one replaces it.
    if (running_)
        cancel();
    devices_ = devices;
    progress_ = std::move(progress);
    done_ = std::move(done);
    bounds_ = bounds;
    result_ = {};
    families_ = ListedFamilies();
    // A query sent without a line end stays in a line unit's buffer and
    // spoils the next query: those families go last.
    std::stable_partition(families_.begin(), families_.end(), [](const FamilyInfo* f) { return !f->rawSerialText; });
    deviceIndex_ = -1;
    running_ = true;
    // A new run number makes any step still queued by the previous run drop itself when it runs.
    ++run_;
    totalTimer_.start(bounds_.totalMs);
    nextDevice();
}

void Detector::cancel()
{
    if (!running_)
        return;
    result_.cancelled = true;
    finish();
}

void Detector::nextDevice()
{
    if (!running_)
        return;
    // Reopens the monitor's port if the previous device was lent, before anything about the next
    // device is decided.
    giveBackPort();
    fallback_.reset();
    familyIndex_ = -1;
    if (++deviceIndex_ >= devices_.size()) {
        finish();
        return;
    }
    const QString device = devices_[deviceIndex_];
    // The USB unit is not probed family by family. A present unit is found at once, with an empty
    // model and the text from UsbUnitPresent as its identity; the Silent outcome is then unused.
    if (device == QLatin1String("USB")) {
        if (progress_)
            progress_(device, QString());
        const QString unit = UsbUnitPresent();
        if (unit.isEmpty())
            endDevice(std::nullopt, DetectTried::Missing);
        else
            endDevice(DetectFound{device, QString(), unit}, DetectTried::Silent);
        return;
    }
    // The device the monitor polls is lent for its tries and given back after.
    if (Serial().isOpen() && PolledPath() == LinkPath::Serial && CurrentLink().port.device() == device) {
        lentDevice_ = device;
        Serial().close();
    }
    // Indexed by SerialDeviceTrouble's value, so the order here must follow SerialTrouble's. The
    // first entry stands where None would be and is never read, because None goes on to the
    // families.
    static constexpr DetectTried::Outcome kOutcomes[] = {DetectTried::Silent, DetectTried::Permission,
                                                         DetectTried::Busy, DetectTried::Missing,
                                                         DetectTried::Unusable};
    const SerialTrouble trouble = SerialDeviceTrouble(device);
    if (trouble != SerialTrouble::None) {
        endDevice(std::nullopt, kOutcomes[static_cast<int>(trouble)]);
        return;
    }
    nextFamily();
}

void Detector::nextFamily()
{
    if (!running_)
        return;
    // Once all families are tried, the first family that answered without naming itself is found,
    // if there is one; otherwise the device counts as silent.
    if (++familyIndex_ >= families_.size()) {
        endDevice(fallback_, DetectTried::Silent);
        return;
    }
    const FamilyInfo& fam = *families_[familyIndex_];
    const QString device = devices_[deviceIndex_];
    if (progress_)
        progress_(device, QLatin1String(fam.key));
    port_.setPortName(device);
    // QSerialPort reports PermissionError also for a device another process has open, so that case
    // is recorded as busy. A failed open ends the device, not just this family.
    if (!port_.open(QIODevice::ReadWrite)) {
        const bool busy = port_.error() == QSerialPort::PermissionError;
        endDevice(std::nullopt, busy ? DetectTried::Busy : DetectTried::Unusable);
        return;
    }
    // Held for the length of the try: another program that asks meanwhile
    // is told it is busy, as this one is told while another holds it.
    if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
        port_.close();
        endDevice(std::nullopt, DetectTried::Busy);
        return;
    }
    port_.setBaudRate(fam.baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setRequestToSend(true);
    // Old input is dropped, so bytes left over from an earlier family's try are not read as this
    // reply.
    port_.clear(QSerialPort::Input);
    phase_ = Phase::Status;
    tryTimer_.start(bounds_.tryMs);
    // Half the try for the status reply; the rest is the identity's.
    send(ProbeOf(fam).status, bounds_.tryMs / 2);
}

void Detector::send(const QByteArray& query, int answerMs)
{
    reply_.clear();
    quietTimer_.stop();
    port_.write(query);
    // remainingTime can be 0 when the try's bound is due. At least 1 ms keeps the answer timer
    // running, and tryTimer_ still ends the try.
    answerTimer_.start(std::max(1, answerMs));
}

void Detector::replyComplete()
{
    const FamilyInfo& fam = *families_[familyIndex_];
    // A rejected status reply ends the family. An accepted one with no identity query to follow is
    // an answer without a name.
    if (phase_ == Phase::Status) {
        if (!ProbeStatusAnswered(fam, reply_)) {
            endFamily(false, {});
            return;
        }
        const QByteArray ident = ProbeOf(fam).identity;
        if (ident.isEmpty()) {
            endFamily(true, {});
            return;
        }
        phase_ = Phase::Identity;
        send(ident, tryTimer_.remainingTime());
        return;
    }
    endFamily(true, ProbeIdentity(fam, reply_));
}

// Silence to the status query means the family did not answer. Silence to the identity query still
// counts as answered, because the status reply was accepted first.
void Detector::noReply() { endFamily(phase_ == Phase::Identity, {}); }

void Detector::endFamily(bool answered, const QString& identity)
{
    answerTimer_.stop();
    quietTimer_.stop();
    tryTimer_.stop();
    port_.close();
    const FamilyInfo& fam = *families_[familyIndex_];
    DetectFound here{devices_[deviceIndex_], QLatin1String(fam.key), identity};
    // An answer that names the unit ends the whole run at once; no later family or device is
    // tried.
    if (answered && !identity.isEmpty()) {
        endDevice(here, DetectTried::Silent);
        return;
    }
    // Only the first nameless answer is kept, and a later family that names itself still takes its
    // place.
    if (answered && !fallback_)
        fallback_ = here;
    // The next try starts from the event loop, so a cancel in between is seen.
    later(&Detector::nextFamily);
}

void Detector::endDevice(std::optional<DetectFound> found, DetectTried::Outcome outcome)
{
    if (found) {
        result_.found = std::move(found);
        finish();
        return;
    }
    // A device that gave nothing is recorded with its outcome, and the next device starts from the
    // event loop.
    result_.tried.append({devices_[deviceIndex_], outcome});
    later(&Detector::nextDevice);
}

void Detector::finish()
{
    // The guard makes a run report once, however it ends: found, cancelled, timed out, list
    // exhausted or destroyed.
    if (!running_)
        return;
    running_ = false;
    for (QTimer* t : {&answerTimer_, &quietTimer_, &tryTimer_, &totalTimer_})
        t->stop();
    port_.close();
    giveBackPort();
    // done_ is emptied before the call, so the handler is called at most once per run, even if it
    // starts a new run.
    if (auto done = std::exchange(done_, nullptr))
        done(result_);
}

void Detector::later(void (Detector::*step)())
{
    // The run number is captured now and compared when the step runs, so a step queued by a run
    // that has since ended or been replaced is dropped.
    QTimer::singleShot(0, this, [this, step, run = run_] {
        if (running_ && run == run_)
            (this->*step)();
    });
}

void Detector::giveBackPort()
{
    if (lentDevice_.isEmpty())
        return;
    // Reopened at the baud of the monitor's current model.
    Serial().open(lentDevice_, BaudFor(CurrentLink().ModelKey));
    lentDevice_.clear();
}

}  // namespace ups
