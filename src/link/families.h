// The model families: one row per family holding every fact that differs
// between them. Keys compare exactly and case-sensitively; any key not listed
// is polled and decoded as "ON LINE".
#pragma once

#include "link/dialect.h"
#include "usb/hiddevice.h"

#include <QList>
#include <QString>

namespace ups {

enum class Family { Vespera, SmartFrame, Backup2, Backup, OnLine, SmartQuery };

// Timer intervals of the generic cycle, in ms.
struct CycleIntervals {
    int afterRead;              // a read that did not fail
    int afterUsbFailure;        // a failed USB read
    int missesAfterUsbFailure;  // MissCount after a failed USB read
    int replied;                // a reply came
    int silent;                 // no reply, and the link not good
    int identSerial;            // a cycle that queues the identity; 0 = unchanged
    int identUsb;
};

// The battery charge as the panel shows it: worked out from the battery
// voltage when `span` is not 0 (0 at or below `above`), else the charge the
// UPS reports. The voltages are those of `cells` cells; a reading of another
// form (per cell, or a longer string) is brought to it first.
struct ChargeFromVolts {
    double above;
    double empty;
    double span;
    int cells;
};

// A family that runs its own protocol in place of the generic cycle's read,
// decode and send.
struct OwnProtocol {
    int (*readAndDecode)();  // returns the interval it chose
    void (*send)(int& interval);
    // Counts the cycle; true when the event round is due on it.
    bool (*eventRoundDue)();
    // What Detect sends to find such a unit and how it knows the answer,
    // then the query whose reply names the unit.
    const char* probe = nullptr;
    bool (*probeAnswered)(const QString& reply) = nullptr;
    const char* probeIdentity = nullptr;
};

struct FamilyInfo {
    Family family;
    const char* key;  // the model key; nullptr: the row of every key no row lists
    int baud;         // line speed on the serial link
    const char* pollQuery;
    const char* identSerial;  // identity query on the serial link
    const char* identUsb;     // identity query over USB
    CycleIntervals ms;
    // Replies are binary frames in RxBytes; else status text lines.
    bool frame;
    // A frame counts as a reply even when it answers no named query.
    bool bareFrameIsReply;
    // Serial texts go out as they stand, without "#" translation or a closing
    // carriage return.
    bool rawSerialText;
    bool usbCarriageReturn;  // a USB request ends with a carriage return
    // Three missed replies in a row clear the charge with the readings.
    bool lostLinkClearsCharge;
    ChargeFromVolts charge;
    // Reply columns, status bits, identity layout and commands; nullptr for
    // a family whose protocol reads its own replies.
    const Dialect* dialect;
    const OwnProtocol* own;  // nullptr: the generic cycle
    // Where a reply read over USB ends.
    UsbReplyEnd usbReply{0, 1, true};  // the first report

    // Whether a reply is the family's status, to be decoded.
    bool accepts(const QString& reply) const;
    // Reads an accepted reply (the frame in RxBytes, or the status text).
    void read(const QString& reply, UpsSample& s) const;
    // Reads the reply to an identity query (`sent`); runs on every reply.
    void readIdentity(const QString& sent, const QString& reply, bool serial, UpsSample& s) const;
    // The two above, each committed at once.
    void decode(const QString& reply) const;
    void identity(const QString& sent, const QString& reply, bool serial) const;

    bool binaryFrame() const { return frame; }
    // Whether the family's status replies carry flag `f`.
    bool reports(Flag f) const;
};

const FamilyInfo& FamilyOf(const QString& modelKey);
// The row of exactly this key; nullptr for a key no family lists.
const FamilyInfo* FindFamily(const QString& modelKey);
// The first row of a family.
const FamilyInfo& FamilyRow(Family f);
// Every row that names a key, in the table's order.
QList<const FamilyInfo*> ListedFamilies();

struct UpsStatusRec;
// The battery charge in percent as the panel shows it (0 to 100, unrounded).
double BatteryChargeShown(const UpsStatusRec& s);
// The family works the charge out from the battery voltage.
bool ChargeFromVoltage(const QString& modelKey);

// Line speed of a model key on the serial link.
int BaudFor(const QString& modelKey);

}  // namespace ups
