#include "link/sample.h"

#include "platform/clock.h"

namespace ups {
namespace {

constexpr float UpsStatusRec::*kReadingFields[kReadingCount] = {
    &UpsStatusRec::InVolt,      &UpsStatusRec::OutVolt, &UpsStatusRec::BattVolt,  &UpsStatusRec::BattCharge,
    &UpsStatusRec::Temperature, &UpsStatusRec::LoadPct, &UpsStatusRec::Frequency,
};
constexpr QString UpsStatusRec::*kTextFields[kTextCount] = {
    &UpsStatusRec::Manufacturer,
    &UpsStatusRec::ModelName,
    &UpsStatusRec::Revision,
};
constexpr int16_t UpsFlagsRec::*kFlagFields[kFlagCount] = {
    &UpsFlagsRec::UtilityOk,  &UpsFlagsRec::OutputOn,    &UpsFlagsRec::UpsFault, &UpsFlagsRec::Spare4,
    &UpsFlagsRec::TrimActive, &UpsFlagsRec::BoostActive, &UpsFlagsRec::BattLow,  &UpsFlagsRec::ShutdownActive,
    &UpsFlagsRec::Spare9,     &UpsFlagsRec::SelfTest,    &UpsFlagsRec::CommOk,   &UpsFlagsRec::Spare12,
    &UpsFlagsRec::InputOk,
};

constexpr std::size_t kFirstText = static_cast<std::size_t>(Field::Manufacturer);
static_assert(kFirstText == kReadingCount + 1 &&
              static_cast<std::size_t>(Field::Revision) == kReadingCount + kTextCount);

std::size_t readingIndex(Field f) { return static_cast<std::size_t>(f) - 1; }
std::size_t textIndex(Field f) { return static_cast<std::size_t>(f) - kFirstText; }
bool isReading(Field f) { return f != Field::None && static_cast<std::size_t>(f) < kFirstText; }

UpsSample& last()
{
    static UpsSample s;
    return s;
}

// Three cycles in a row without a valid reply lose the link.
constexpr int32_t kMissesToLose = 3;

}  // namespace

bool UpsSaidBattLow = false;

void UpsSample::set(Field f, float v)
{
    if (isReading(f))
        readings[readingIndex(f)] = v;
}

void UpsSample::set(Field f, const QString& v)
{
    if (f != Field::None && !isReading(f))
        texts[textIndex(f)] = v;
}

void UpsSample::set(Flag f, bool v) { flags[static_cast<std::size_t>(f)] = v; }

float UpsSample::reading(Field f) const
{
    const std::optional<float>& v = readings[readingIndex(f)];
    return v ? *v : UpsStatus.*kReadingFields[readingIndex(f)];
}

bool UpsSample::flag(Flag f) const
{
    const auto i = static_cast<std::size_t>(f);
    return flags[i] ? *flags[i] : UpsFlags.*kFlagFields[i] != kFalse;
}

bool UpsSample::carries(Field f) const
{
    if (f == Field::None)
        return false;
    return isReading(f) ? readings[readingIndex(f)].has_value() : texts[textIndex(f)].has_value();
}

void CommitSample(const UpsSample& s)
{
    for (std::size_t i = 0; i < kReadingCount; ++i)
        if (s.readings[i])
            UpsStatus.*kReadingFields[i] = *s.readings[i];
    for (std::size_t i = 0; i < kTextCount; ++i)
        if (s.texts[i])
            UpsStatus.*kTextFields[i] = *s.texts[i];
    for (std::size_t i = 0; i < kFlagCount; ++i)
        if (s.flags[i])
            UpsFlags.*kFlagFields[i] = vb(*s.flags[i]);
    if (const std::optional<bool>& low = s.flags[static_cast<std::size_t>(Flag::BattLow)])
        UpsSaidBattLow = *low;
    switch (s.link) {
    case LinkNews::None: break;
    case LinkNews::Good: MarkLinkGood(); break;
    case LinkNews::GoodUncounted:
        IdentArmed = true;
        MissCount = 0;
        UpsFlags.CommOk = kTrue;
        UpsStatus.LinkState = kLinkGood;
        break;
    case LinkNews::Miss:
        MissCount += 1;
        if (MissCount >= kMissesToLose) {
            ClearReadings();
            if (s.lossClearsCharge)
                UpsStatus.BattCharge = 0;
        }
        break;
    }
    last() = s;
    if (last().atMs == 0)
        last().atMs = clock::monotonicMs();
}

const UpsSample& LastSample() { return last(); }
void ForgetLastSample()
{
    last() = UpsSample();
    UpsSaidBattLow = false;
}

}  // namespace ups
