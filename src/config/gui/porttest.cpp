#include "config/gui/porttest.h"

#include "link/families.h"
#include "link/status.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"

namespace ups {

QString PrintableReply(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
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
    connect(&quietTimer_, &QTimer::timeout, this, [this] {
        result_.replies << PrintableReply(reply_.trimmed());
        sendNext();
    });
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        PortTestResult r = result_;
        r.kind = r.replies.isEmpty() ? PortTestResult::NoAnswer : PortTestResult::Answered;
        finish(r);
    });
}

PortTest::~PortTest()
{
    // Closed with its window: the monitor gets its port back, nobody is told.
    done_ = nullptr;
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
    if (Serial().isOpen() && UpsStatus.PortNumber != 0 && SerialDeviceFor(UpsStatus.PortNumber) == device) {
        lentDevice_ = device;
        Serial().close();
    }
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
    port_.setBaudRate(BaudFor(modelKey));
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setRequestToSend(true);
    queries_.clear();
    for (const char* q : {fam.identSerial, fam.pollQuery}) {
        QByteArray out(q ? q : "");
        if (out.isEmpty())
            continue;
        if (!fam.rawSerialText) {
            out.replace('#', '\r');
            out.append('\r');
        }
        queries_ << out;
    }
    port_.clear(QSerialPort::Input);
    sendNext();
}

void PortTest::sendNext()
{
    reply_.clear();
    if (queries_.isEmpty()) {
        PortTestResult r = result_;
        r.kind = PortTestResult::Answered;
        finish(r);
        return;
    }
    port_.write(queries_.takeFirst());
    answerTimer_.start();
}

void PortTest::finish(PortTestResult r)
{
    answerTimer_.stop();
    quietTimer_.stop();
    port_.close();
    if (!lentDevice_.isEmpty()) {
        Serial().open(lentDevice_, BaudFor(UpsStatus.ModelKey));
        lentDevice_.clear();
    }
    if (auto done = std::exchange(done_, nullptr))
        done(r);
}

}  // namespace ups
