#include "records/records.h"

#include "link/status.h"

namespace ups {

bool LogEvent(const QString& text)
{
    LastEventText = text;
    return false;
}

bool LogData() { return false; }

}  // namespace ups
