/*
 * Keeps the per-run set of raised trouble kinds in the Troubles state and sends every message
 * through Say, which either prints one prefixed line to standard error or, while a capture list is
 * set, appends the bare text to it.
 */
#include "platform/trouble.h"

#include <QHash>
#include <cstdio>

namespace ups::trouble {
namespace {
QStringList* capture = nullptr;
Troubles& raised() { return Troubles::get(); }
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

void Raise(const QString& kind, const QString& text, const QString& detail)
{
    Troubles& t = raised();
    // A kind already active stays silent, so a repeated Raise neither prints nor replaces the
    // first detail.
    if (t.active.contains(kind))
        return;
    t.active.append(kind);
    t.details.insert(kind, detail);
    Say(text);
}

void Clear(const QString& kind, const QString& endText)
{
    Troubles& t = raised();
    t.details.remove(kind);
    if (t.active.removeAll(kind) > 0 && !endText.isEmpty())
        Say(endText);
}

bool Active(const QString& kind) { return raised().active.contains(kind); }
QString Detail(const QString& kind) { return raised().details.value(kind); }
QStringList ActiveKinds() { return raised().active; }
void CaptureTo(QStringList* lines) { capture = lines; }

}  // namespace ups::trouble
