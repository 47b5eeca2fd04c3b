#include "platform/trouble.h"

#include <cstdio>

namespace ups::trouble {
namespace {
QStringList active;
QStringList* capture = nullptr;
}  // namespace

void Say(const QString& text)
{
    if (capture) {
        capture->append(text);
        return;
    }
    std::fprintf(stderr, "upsmonitor: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void Raise(const QString& kind, const QString& text)
{
    if (active.contains(kind))
        return;
    active.append(kind);
    Say(text);
}

void Clear(const QString& kind, const QString& endText)
{
    if (active.removeAll(kind) > 0 && !endText.isEmpty())
        Say(endText);
}

bool Active(const QString& kind) { return active.contains(kind); }
QStringList ActiveKinds() { return active; }

void Reset() { active.clear(); }
void CaptureTo(QStringList* lines) { capture = lines; }

}  // namespace ups::trouble
