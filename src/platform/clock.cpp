#include "platform/clock.h"

#include <optional>

namespace ups::clock {
namespace {
std::optional<QDateTime> fixedNow;
}

QDateTime now() { return fixedNow ? *fixedNow : QDateTime::currentDateTime(); }
void setFixed(const QDateTime& t) { fixedNow = t; }
void advanceSeconds(qint64 s)
{
    if (fixedNow)
        fixedNow = fixedNow->addSecs(s);
}
void useSystem() { fixedNow.reset(); }

}  // namespace ups::clock
