// Detect: finds the UPS for a person. Tries the USB unit, then each serial
// device, each model family at its line settings, and takes the first whose
// status query gets a well-formed reply (one that also names itself over one
// that does not). Runs on the event loop; every try and the whole run are
// bounded, and a device another program holds is skipped untouched.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace ups {

struct FamilyInfo;

// A device that gave nothing, and why.
struct DetectTried {
    enum Outcome { Silent, Busy, Permission, Missing, Unusable };
    QString device;
    Outcome outcome = Silent;
};

struct DetectFound {
    QString device;    // a path, or "USB"
    QString model;     // a model key; empty for the USB unit (its family is not asked)
    QString identity;  // what the unit says it is; may be empty
};

struct DetectResult {
    std::optional<DetectFound> found;
    QList<DetectTried> tried;  // in the order tried
    bool cancelled = false;
    bool timedOut = false;  // the whole run's bound passed first
};

// What a family's probe sends on the serial line: its status query, then the
// query that names the unit (either may be empty), each as it goes out.
struct FamilyProbe {
    QByteArray status;
    QByteArray identity;
};
FamilyProbe ProbeOf(const FamilyInfo& fam);
// The reply is the family's status, as polling would accept it.
bool ProbeStatusAnswered(const FamilyInfo& fam, const QByteArray& reply);
// What the reply to the identity query says the unit is; empty when it does
// not read as this family's. Leaves the monitor's readings as they were.
QString ProbeIdentity(const FamilyInfo& fam, const QByteArray& reply);

// What Detect tries, in order: "USB", then `first` (a device a person typed),
// the devices [Ports] names, the system's serial devices and the extra ones;
// each once.
QStringList DetectDevices(const QStringList& first = {});
// Devices tried after the system's (a simulator's pseudo-terminal).
void SetExtraDetectDevices(const QStringList& devices);

constexpr int kDetectTryMs = 2000;     // one family on one device
constexpr int kDetectTotalMs = 30000;  // the whole run
struct DetectBounds {
    int tryMs = kDetectTryMs;
    int totalMs = kDetectTotalMs;
};

class Detector : public QObject {
public:
    using Bounds = DetectBounds;
    using Progress = std::function<void(const QString& device, const QString& model)>;
    using Done = std::function<void(const DetectResult&)>;

    explicit Detector(QObject* parent = nullptr);
    ~Detector() override;
    void start(const QStringList& devices, Progress progress, Done done, Bounds bounds = {});
    // Ends the run at once; `done` is told, as cancelled.
    void cancel();
    bool running() const { return running_; }

private:
    enum class Phase { Status, Identity };
    void nextDevice();
    void nextFamily();
    void send(const QByteArray& query, int answerMs);
    void replyComplete();
    void noReply();
    void endFamily(bool answered, const QString& identity);
    void endDevice(std::optional<DetectFound> found, DetectTried::Outcome outcome);
    void finish();
    void giveBackPort();
    // Runs `step` from the event loop unless the run has ended by then.
    void later(void (Detector::*step)());

    QSerialPort port_;
    QTimer answerTimer_, quietTimer_, tryTimer_, totalTimer_;
    QStringList devices_;
    int deviceIndex_ = -1;
    QList<const FamilyInfo*> families_;
    int familyIndex_ = -1;
    Phase phase_ = Phase::Status;
    QByteArray reply_;
    std::optional<DetectFound> fallback_;  // answered without naming itself
    DetectResult result_;
    Progress progress_;
    Done done_;
    Bounds bounds_;
    QString lentDevice_;  // the monitor's port, given back after its device
    bool running_ = false;
    int run_ = 0;  // counts runs, so a step of an ended one is dropped
};

}  // namespace ups
