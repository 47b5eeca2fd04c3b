#include "protect/email.h"

#include "protect/news.h"
#include "protect/state.h"

namespace ups {
namespace {

// Without a monitor nobody collects them; keep the list from growing forever.
constexpr qsizetype kMaxKept = 64;

}  // namespace

void SendEmail(int number)
{
    if (News().mailHeard()) {
        emit News().wantsMail(number);
        return;
    }
    QList<int>& requests = ProtectState::get().mailRequests;
    if (requests.size() >= kMaxKept)
        requests.removeFirst();
    requests.append(number);
}

QList<int> TakeEmailRequests()
{
    QList<int> out;
    out.swap(ProtectState::get().mailRequests);
    return out;
}

}  // namespace ups
