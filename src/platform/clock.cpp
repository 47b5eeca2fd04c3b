#include "platform/clock.h"

#include <chrono>
#include <optional>

namespace ups::clock {
namespace {
std::optional<QDateTime> fixedNow;
std::optional<qint64> fixedMonotonic;

qint64 systemMonotonic()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

QDateTime now() { return fixedNow ? *fixedNow : QDateTime::currentDateTime(); }
qint64 monotonicMs() { return fixedMonotonic ? *fixedMonotonic : systemMonotonic(); }
void setFixed(const QDateTime& t)
{
    fixedNow = t;
    if (!fixedMonotonic)
        fixedMonotonic = systemMonotonic();
}
void advanceSeconds(qint64 s)
{
    if (fixedNow)
        fixedNow = fixedNow->addSecs(s);
    if (fixedMonotonic && s > 0)
        *fixedMonotonic += s * 1000;
}
void useSystem()
{
    fixedNow.reset();
    fixedMonotonic.reset();
}

}  // namespace ups::clock
