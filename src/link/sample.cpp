/*
 * Decoders record only what a reply carried into a UpsSample through set(), and CommitSample
 * writes those values into the polled UPS's records, applies the sample's link news and keeps it
 * as the last sample. The three member-pointer tables map each Field or Flag index to its record
 * member, so their order must match the enums. reading and flag fall back to the monitor's current
 * values for anything the sample lacks.
 */
#include "link/sample.h"

#include "platform/clock.h"

namespace ups {
namespace {

// Indexed by Field value minus 1, so InVolt (1) is entry 0 and Frequency (7) is entry 6.
constexpr float UpsStatusRec::*kReadingFields[kReadingCount] = {
    &UpsStatusRec::InVolt,      &UpsStatusRec::OutVolt, &UpsStatusRec::BattVolt,  &UpsStatusRec::BattCharge,
    &UpsStatusRec::Temperature, &UpsStatusRec::LoadPct, &UpsStatusRec::Frequency,
};
// Indexed by Field value minus kFirstText, so Manufacturer is entry 0 and Revision entry 2.
constexpr QString UpsStatusRec::*kTextFields[kTextCount] = {
    &UpsStatusRec::Manufacturer,
    &UpsStatusRec::ModelName,
    &UpsStatusRec::Revision,
};
// Indexed by the Flag value itself, in UpsFlagsRec's slot order.
constexpr int16_t UpsFlagsRec::*kFlagFields[kFlagCount] = {
    &UpsFlagsRec::UtilityOk,  &UpsFlagsRec::OutputOn,    &UpsFlagsRec::UpsFault, &UpsFlagsRec::Spare4,
    &UpsFlagsRec::TrimActive, &UpsFlagsRec::BoostActive, &UpsFlagsRec::BattLow,  &UpsFlagsRec::ShutdownActive,
    &UpsFlagsRec::Spare9,     &UpsFlagsRec::SelfTest,    &UpsFlagsRec::CommOk,   &UpsFlagsRec::Spare12,
    &UpsFlagsRec::InputOk,
};

constexpr std::size_t kFirstText = static_cast<std::size_t>(Field::Manufacturer);
// Texts must follow readings directly: Manufacturer is 8 = 7 + 1 and Revision is 10 = 7 + 3, else
// textIndex would land on wrong slots.
static_assert(kFirstText == kReadingCount + 1 &&
              static_cast<std::size_t>(Field::Revision) == kReadingCount + kTextCount);

std::size_t readingIndex(Field f) { return static_cast<std::size_t>(f) - 1; }
std::size_t textIndex(Field f) { return static_cast<std::size_t>(f) - kFirstText; }
// None (0) is excluded, leaving values 1 to 7 as readings.
bool isReading(Field f) { return f != Field::None && static_cast<std::size_t>(f) < kFirstText; }

// Three cycles in a row without a valid reply lose the link.
constexpr int32_t kMissesToLose = 3;

}  // namespace

void UpsSample::set(Field f, float v)
{
    if (isReading(f))
        readings[readingIndex(f)] = v;
}

void UpsSample::set(Field f, const QString& v)
{
    // Any value past the readings is a text, e.g. ModelName (9) goes to texts[1].
    if (f != Field::None && !isReading(f))
        texts[textIndex(f)] = v;
}

void UpsSample::set(Flag f, bool v) { flags[static_cast<std::size_t>(f)] = v; }

float UpsSample::reading(Field f) const
{
    const std::optional<float>& v = readings[readingIndex(f)];
    // A reading the sample lacks comes from the monitor's status record as it stands now.
    return v ? *v : Ups().status.*kReadingFields[readingIndex(f)];
}

bool UpsSample::flag(Flag f) const
{
    const auto i = static_cast<std::size_t>(f);
    // A flag the sample lacks is read from the stored form, where any nonzero value counts as
    // true.
    return flags[i] ? *flags[i] : Ups().flags.*kFlagFields[i] != kFalse;
}

bool UpsSample::carries(Field f) const
{
    if (f == Field::None)
        return false;
    return isReading(f) ? readings[readingIndex(f)].has_value() : texts[textIndex(f)].has_value();
}

void CommitSample(const UpsSample& s)
{
    UpsState& u = Ups();
    for (std::size_t i = 0; i < kReadingCount; ++i)
        if (s.readings[i])
            u.status.*kReadingFields[i] = *s.readings[i];
    for (std::size_t i = 0; i < kTextCount; ++i)
        if (s.texts[i])
            u.status.*kTextFields[i] = *s.texts[i];
    for (std::size_t i = 0; i < kFlagCount; ++i)
        if (s.flags[i])
            u.flags.*kFlagFields[i] = vb(*s.flags[i]);
    switch (s.link) {
    case LinkNews::None: break;
    case LinkNews::Good: MarkLinkGood(); break;
    // Does what MarkLinkGood does except raise PollCount.
    case LinkNews::GoodUncounted:
        u.cycle.IdentArmed = true;
        u.cycle.MissCount = 0;
        u.flags.CommOk = kTrue;
        u.status.LinkState = kLinkGood;
        break;
    case LinkNews::Miss:
        u.cycle.MissCount += 1;
        // The count keeps rising past three, so each further miss clears the readings again.
        // ClearReadings leaves BattCharge, so lossClearsCharge decides it.
        if (u.cycle.MissCount >= kMissesToLose) {
            ClearReadings();
            if (s.lossClearsCharge)
                u.status.BattCharge = 0;
        }
        break;
    }
    UpsSample& last = u.lastSample();
    last = s;
    // A sample that carries no time is dated when it is committed.
    if (last.atMs == 0)
        last.atMs = clock::monotonicMs();
}

const UpsSample& LastSample() { return Ups().lastSample(); }

}  // namespace ups
