/*
 * Serves the date, epoch milliseconds and a monotonic count, either from the system or from a
 * moment frozen by tests. The real monotonic count starts at the first call to started(). While
 * frozen, fixedMono stands in for it and moves only with positive advances.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <optional>

namespace ups::clock {
namespace {
std::optional<QDateTime> fixedNow;
qint64 fixedMono = 0;

const QElapsedTimer& started()
{
    static const QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}  // namespace

QDateTime now() { return fixedNow ? *fixedNow : QDateTime::currentDateTime(); }
qint64 epochMs() { return fixedNow ? fixedNow->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }
qint64 monotonicMs() { return fixedNow ? fixedMono : started().elapsed(); }
void setFixed(const QDateTime& t)
{
    // Freezing again keeps the monotonic count where it already stands.
    if (!fixedNow)
        fixedMono = started().elapsed();
    fixedNow = t;
}
void advanceSeconds(qint64 s) { advanceMs(s * 1000); }
void advanceMs(qint64 ms)
{
    if (!fixedNow)
        return;
    fixedNow = fixedNow->addMSecs(ms);
    if (ms > 0)
        fixedMono += ms;  // the date may be set back; elapsed time never runs back
}
void useSystem() { fixedNow.reset(); }

}  // namespace ups::clock
