// The model families: one row per family with its keys, queries, timer
// intervals and decoder. Keys compare exactly and case-sensitively; any key
// not listed is polled and decoded as "ON LINE".
#pragma once

#include <QString>

namespace ups {

enum class Family { Vespera, SmartFrame, Backup2, Backup, OnLine, SmartQuery };

struct FamilyInfo {
    Family family;
    const char* key;          // the model key ("ON LINE" row also serves unknown keys)
    const char* pollQuery;    // empty for the query rotation
    const char* identSerial;  // identity query on the serial link
    const char* identUsb;     // identity query over USB
    // Timer intervals in ms. A: after a read that did not fail; B: after a
    // failed USB read; M: MissCount after a failed USB read; C: a reply came;
    // D: no reply and the link not good.
    int a, b, m, c, d;
    int identSerialMs;  // interval of a cycle that queues the identity; 0 = unchanged
    int identUsbMs;
    // Decodes an accepted reply: the frame in RxBytes, or the status text.
    void (*decode)(const QString& reply);

    bool binaryFrame() const
    {
        return family == Family::Vespera || family == Family::SmartFrame || family == Family::Backup2;
    }
    bool textStatus() const { return family == Family::Backup || family == Family::OnLine; }
    // Keys whose serial texts go out as they stand, without "#" translation
    // or a closing carriage return.
    bool rawSerialText() const { return family == Family::SmartFrame || family == Family::SmartQuery; }
};

const FamilyInfo& FamilyOf(const QString& modelKey);

// Line speed of a model key on the serial link.
int BaudFor(const QString& modelKey);

}  // namespace ups
