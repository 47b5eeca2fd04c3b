/*
 * Runs General Setting's connection test, and turns its results and Detect's into captions in the
 * current language. PortTest opens the device at the model's baud and sends the identity query,
 * then the status query, one at a time. It records each reply once the line has been quiet,
 * reports through its done handler, and lends out the monitor's port meanwhile. PortReplyWords
 * decodes the recorded replies in a scratch link state, while DetectProgressWords and
 * DetectResultWords pick caption rows for Detector's progress and result.
 */
#include "config/gui/porttest.h"

#include "config/detect.h"
#include "config/loadconfig.h"
#include "gui/formtools.h"
#include "link/families.h"
#include "link/linkio.h"
#include "link/linkstate.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"

namespace ups {

QString PrintableReply(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Printable ASCII is kept as it is; any other byte shows as two upper-case hex digits in
        // angle brackets, so "OK\r" becomes "OK<0D>".
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

namespace {

// Writes the bytes as upper-case hex pairs split by blanks, so CR LF becomes "0D 0A".
QString hexBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// CRs are dropped, so a recorded query matches the probe it came from whatever its line ends.
QString query(const QByteArray& sent) { return QString::fromLatin1(sent).remove(QLatin1Char('\r')); }

}  // namespace

QString PortReplyWords(const QString& modelKey, const QList<PortExchange>& answered, bool* understood)
{
    const FamilyInfo& fam = FamilyOf(modelKey);
    const FamilyProbe probe = ProbeOf(fam);
    const bool zh = InChinese();
    constexpr CaptionWindow win = CaptionWindow::General;
    QStringList undecoded;
    QString identity, reading;
    bool statusRead = false;
    qsizetype bytes = 0;
    {
        ScratchLinkState scratch;  // the monitor's own state comes back after
        for (const PortExchange& x : answered) {
            const QString text = QString::fromLatin1(x.reply);
            bytes += x.reply.size();
            bool used = false;
            // An exchange is matched to a probe by its query text, identity first; a reply to
            // neither query stays undecoded.
            if (!probe.identity.isEmpty() && query(x.query) == query(probe.identity)) {
                // ProbeIdentity only decides whether the reply names the unit. Families without
                // their own probe are read again below, to get the revision too.
                const QString named = ProbeIdentity(fam, x.reply);
                used = !named.isEmpty();
                if (used && !fam.own) {
                    // The full identity, revision included.
                    QString line = text;
                    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
                        line.chop(1);
                    // As in ProbeIdentity, the reply is tried as it came and then without its line
                    // ends. Model, maker and revision are then joined, with blanks collapsed.
                    UpsStatusRec& got = scratch.status();
                    got.ModelName.clear();
                    for (const QString& t : {text, line})
                        if (got.ModelName.isEmpty())
                            fam.identity(query(x.query), t, true);
                    identity = QStringList{got.ModelName.trimmed(), got.Manufacturer.trimmed(), got.Revision.trimmed()}
                                   .join(QLatin1Char(' '))
                                   .simplified();
                } else if (used) {
                    identity = named;
                }
            } else if (!probe.status.isEmpty() && query(x.query) == query(probe.status)) {
                // statusRead marks an accepted status reply even when no voltage is decoded, as
                // for an own-probe family.
                used = ProbeStatusAnswered(fam, x.reply);
                statusRead = used;
                if (used && !fam.own) {
                    scratch.putFrame(x.reply);
                    fam.decode(text);
                    // The input voltage has no decimal for a binary frame and one decimal
                    // otherwise, so 231 shows as "231" or "231.0".
                    reading =
                        QString::number(static_cast<double>(scratch.status().InVolt), 'f', fam.binaryFrame() ? 0 : 1);
                }
            }
            // A non-empty reply that was not used is kept for display, as hex for binary frames.
            // An empty reply only adds to bytes.
            if (!used && !x.reply.isEmpty())
                undecoded << (fam.binaryFrame() ? hexBytes(x.reply) : PrintableReply(x.reply.trimmed()));
        }
    }
    // Nothing this model reads: say so, with what did come.
    const bool read = !identity.isEmpty() || !reading.isEmpty() || statusRead;
    if (understood)
        *understood = read;
    // bytes counts every reply, whether it was used or not.
    if (!read)
        return CaptionFor(win, QStringLiteral("TestNotUnderstood"), zh)
            .arg(bytes)
            .arg(undecoded.isEmpty() ? QStringLiteral("-") : undecoded.join(QStringLiteral("  |  ")));
    QStringList parts;
    if (!identity.isEmpty())
        parts << CaptionFor(win, QStringLiteral("TestIdentity"), zh).arg(identity);
    // The bare status-read caption appears only when neither a reading nor an identity describes
    // the answer.
    if (!reading.isEmpty())
        parts << CaptionFor(win, QStringLiteral("TestReading"), zh).arg(reading);
    else if (statusRead && identity.isEmpty())
        parts << CaptionFor(win, QStringLiteral("TestStatusRead"), zh);
    if (!undecoded.isEmpty())
        parts << CaptionFor(win, QStringLiteral("TestUndecoded"), zh).arg(undecoded.join(QStringLiteral("  |  ")));
    return parts.join(CaptionFor(win, QStringLiteral("TestJoin"), zh));
}

QString DetectProgressWords(const QString& device, const QString& model)
{
    const bool zh = InChinese();
    constexpr CaptionWindow win = CaptionWindow::General;
    // Detector reports its USB try with an empty model.
    if (model.isEmpty())
        return CaptionFor(win, QStringLiteral("DetectUsbRunning"), zh);
    return CaptionFor(win, QStringLiteral("DetectRunning"), zh).arg(model, device);
}

QString DetectResultWords(const DetectResult& r)
{
    const bool zh = InChinese();
    constexpr CaptionWindow win = CaptionWindow::General;
    auto caption = [zh](const char* row) { return CaptionFor(win, QLatin1String(row), zh); };
    if (r.found) {
        const DetectFound& f = *r.found;
        // An empty model marks the USB unit, which is reported by its identity.
        if (f.model.isEmpty())
            return caption("DeviceUsb").arg(f.identity);
        return f.identity.isEmpty() ? caption("DetectFoundBare").arg(f.model, f.device)
                                    : caption("DetectFound").arg(f.model, f.device, f.identity);
    }
    // Indexed by DetectTried::Outcome, so the order here must follow that enum.
    static constexpr const char* kTried[] = {"TriedSilent", "TriedBusy", "TriedPermission", "TriedMissing",
                                             "TriedUnusable"};
    QStringList tried;
    for (const DetectTried& t : r.tried)
        tried << caption(kTried[t.outcome]).arg(t.device);
    const QString list = tried.isEmpty() ? caption("DetectTriedNone") : tried.join(caption("TestJoin"));
    // Cancelled takes precedence over timed out, which takes precedence over a list run to its
    // end.
    const char* row = r.cancelled ? "DetectCancelled" : r.timedOut ? "DetectTimedOut" : "DetectNothing";
    return caption(row).arg(list);
}

PortTest::PortTest(QObject* parent) : QObject(parent)
{
    answerTimer_.setSingleShot(true);
    quietTimer_.setSingleShot(true);
    // A reply is whole once the line has been quiet a little while.
    quietTimer_.setInterval(300);
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        reply_ += port_.readAll();
        answerTimer_.stop();
        quietTimer_.start();
    });
    // Each quiet spell ends one exchange, which is recorded with its query before the next query
    // is sent.
    connect(&quietTimer_, &QTimer::timeout, this, [this] {
        result_.answered.append({sent_, reply_});
        sendNext();
    });
    // No first byte in time ends the whole test: NoAnswer if no query was answered yet, otherwise
    // Answered with the exchanges so far.
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        PortTestResult r = result_;
        r.kind = r.answered.isEmpty() ? PortTestResult::NoAnswer : PortTestResult::Answered;
        finish(r);
    });
}

PortTest::~PortTest()
{
    // Closed with its window: the monitor gets its port back, nobody is told.
    done_ = nullptr;
    // An open port means a test is running; finish closes it and reopens the monitor's port.
    if (port_.isOpen())
        finish(result_);
}

void PortTest::start(const QString& device, const QString& modelKey, std::function<void(const PortTestResult&)> done,
                     int answerMs)
{
    done_ = std::move(done);
    result_ = {};
    answerTimer_.setInterval(answerMs);
    // The device the monitor polls is lent to the test and given back after.
    if (Serial().isOpen() && PolledPath() == LinkPath::Serial && CurrentLink().port.device() == device) {
        lentDevice_ = device;
        Serial().close();
    }
    // Indexed by SerialDeviceTrouble's value, so the order here must follow SerialTrouble's. A
    // trouble-free device that fails to open is reported as Other instead.
    static constexpr PortTestResult::Kind kinds[] = {PortTestResult::Answered, PortTestResult::Permission,
                                                     PortTestResult::Busy, PortTestResult::Missing,
                                                     PortTestResult::Other};
    const SerialTrouble trouble = SerialDeviceTrouble(device);
    port_.setPortName(device);
    if (trouble != SerialTrouble::None || !port_.open(QIODevice::ReadWrite)) {
        PortTestResult r;
        r.kind = trouble == SerialTrouble::None ? PortTestResult::Other : kinds[static_cast<int>(trouble)];
        r.detail = port_.errorString();
        finish(r);
        return;
    }
    const FamilyInfo& fam = FamilyOf(modelKey);
    // BaudFor gives the model key's baud, the same lookup used when the monitor's port is
    // reopened.
    port_.setBaudRate(BaudFor(modelKey));
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setRequestToSend(true);
    queries_.clear();
    const FamilyProbe probe = ProbeOf(fam);
    // The identity query goes before the status query, and empty queries are skipped. A model with
    // neither query is reported Answered at once, with no exchanges.
    for (const QByteArray& q : {probe.identity, probe.status})
        if (!q.isEmpty())
            queries_ << q;
    // Stale input is dropped before the first query.
    port_.clear(QSerialPort::Input);
    sendNext();
}

void PortTest::sendNext()
{
    reply_.clear();
    // When every query has been answered, the test ends as Answered.
    if (queries_.isEmpty()) {
        PortTestResult r = result_;
        r.kind = PortTestResult::Answered;
        finish(r);
        return;
    }
    sent_ = queries_.takeFirst();
    port_.write(sent_);
    answerTimer_.start();
}

void PortTest::finish(const PortTestResult& r)
{
    answerTimer_.stop();
    quietTimer_.stop();
    port_.close();
    // The lent port is reopened at the baud of the monitor's current model, whatever model was
    // tested.
    if (!lentDevice_.isEmpty()) {
        Serial().open(lentDevice_, BaudFor(CurrentLink().ModelKey));
        lentDevice_.clear();
    }
    // done_ is emptied before the call, so each test reports at most once.
    if (auto done = std::exchange(done_, nullptr))
        done(r);
}

}  // namespace ups
