// What one reply said, before it becomes the monitor's state: decoders fill a
// sample, and CommitSample alone writes it into the UPS's state.
#pragma once

#include "link/status.h"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace ups {

// The values a reply can carry: readings, then identity texts.
enum class Field {
    None,  // a column that is read past
    InVolt,
    OutVolt,
    BattVolt,
    BattCharge,
    Temperature,
    LoadPct,
    Frequency,
    Manufacturer,
    ModelName,
    Revision,
};
constexpr std::size_t kReadingCount = 7;
constexpr std::size_t kTextCount = 3;

// The flags a decoder may report, in the order of UpsFlagsRec.
enum class Flag {
    UtilityOk,
    OutputOn,
    UpsFault,
    Spare4,
    TrimActive,
    BoostActive,
    BattLow,
    ShutdownActive,
    Spare9,
    SelfTest,
    CommOk,
    Spare12,
    InputOk,
};
constexpr std::size_t kFlagCount = 13;

// What the reply means for the link.
enum class LinkNews {
    None,           // nothing: an identity reply, a command's echo
    Good,           // a status decoded: the link is good, and counted
    GoodUncounted,  // as Good, but the family counts its polls elsewhere
    Miss,           // no valid reply where one was due
};

struct UpsSample {
    // Only what the reply carried; the rest stays as it was.
    std::array<std::optional<float>, kReadingCount> readings;
    std::array<std::optional<QString>, kTextCount> texts;
    std::array<std::optional<bool>, kFlagCount> flags;
    qint64 atMs = 0;  // monotonic clock, when the reply was read
    LinkNews link = LinkNews::None;
    // A lost link takes the battery charge with the other readings.
    bool lossClearsCharge = true;

    void set(Field f, float v);
    void set(Field f, const QString& v);
    void set(Flag f, bool v);
    // This sample's value, else the one the monitor holds now.
    float reading(Field f) const;
    bool flag(Flag f) const;
    bool carries(Field f) const;
};

// Writes the sample's values into the polled UPS's status and flags, then its
// news into the link's counters (a third miss in a row clears the readings).
// The cycle publishes the result once it has counted the poll.
void CommitSample(const UpsSample& s);
// The last sample committed (an empty one before the first).
const UpsSample& LastSample();

}  // namespace ups
