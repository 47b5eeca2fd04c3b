// "Test connection" of General Setting: opens a serial device with a model's
// line settings, sends the model's identity and status queries and reports
// what came back. Runs on the event loop; the monitor's own port is lent for
// the length of the test only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace ups {

struct PortExchange {
    QByteArray query;  // as sent
    QByteArray reply;  // as it came, control bytes and all
};

struct PortTestResult {
    enum Kind { Answered, NoAnswer, Permission, Busy, Missing, Other } kind = NoAnswer;
    QList<PortExchange> answered;  // the queries that were answered, in order
    QString detail;                // the system's words for Other
};

class PortTest : public QObject {
public:
    explicit PortTest(QObject* parent = nullptr);
    ~PortTest() override;
    // No answer within `answerMs` of a query ends the test.
    void start(const QString& device, const QString& modelKey, std::function<void(const PortTestResult&)> done,
               int answerMs = 2000);
    bool running() const { return port_.isOpen(); }

private:
    void sendNext();
    void finish(const PortTestResult& r);

    QSerialPort port_;
    QTimer answerTimer_, quietTimer_;
    QList<QByteArray> queries_;
    QByteArray sent_;
    QByteArray reply_;
    PortTestResult result_;
    std::function<void(const PortTestResult&)> done_;
    QString lentDevice_;  // the monitor's port, given back at the end
};

// A reply as text a person can read: control bytes as <0D> and the like.
QString PrintableReply(const QByteArray& bytes);

// What the replies of model `modelKey` say, in the current language: the
// identity and the input voltage, decoded as the monitor decodes them,
// without touching the monitor's own readings. A reply that does not decode
// is shown as it came, a binary one as hex bytes.
// `understood` (when given) says whether any reply read as this model's.
QString PortReplyWords(const QString& modelKey, const QList<PortExchange>& answered, bool* understood = nullptr);

struct DetectResult;
// What Detect is trying now, and what it found or tried, in the current
// language ("ON LINE on /dev/ttyUSB0: LINE-SIM OL-2000").
QString DetectProgressWords(const QString& device, const QString& model);
QString DetectResultWords(const DetectResult& r);

}  // namespace ups
