#include "platform/trouble.h"

#include <QHash>
#include <cstdio>

namespace ups::trouble {
namespace {
QStringList active;
QHash<QString, QString> details;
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

void Raise(const QString& kind, const QString& text, const QString& detail)
{
    if (active.contains(kind))
        return;
    active.append(kind);
    details.insert(kind, detail);
    Say(text);
}

void Clear(const QString& kind, const QString& endText)
{
    details.remove(kind);
    if (active.removeAll(kind) > 0 && !endText.isEmpty())
        Say(endText);
}

bool Active(const QString& kind) { return active.contains(kind); }
QString Detail(const QString& kind) { return details.value(kind); }
QStringList ActiveKinds() { return active; }

void Reset()
{
    active.clear();
    details.clear();
}
void CaptureTo(QStringList* lines) { capture = lines; }

}  // namespace ups::trouble
