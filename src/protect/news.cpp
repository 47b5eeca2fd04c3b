/*
 * Keeps one process-wide emitter and tells whether anyone listens for mail requests.
 */
#include "protect/news.h"

#include <QMetaMethod>

namespace ups {

bool ProtectNews::mailHeard() const { return isSignalConnected(QMetaMethod::fromSignal(&ProtectNews::wantsMail)); }

ProtectNews& News()
{
    static ProtectNews news;
    return news;
}

}  // namespace ups
