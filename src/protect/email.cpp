#include "protect/email.h"

#include "protect/news.h"

namespace ups {
namespace {

QList<int> requests;
// Without a monitor nobody collects them; keep the list from growing forever.
constexpr qsizetype kMaxKept = 64;

}  // namespace

void SendEmail(int number)
{
    if (News().mailHeard()) {
        emit News().wantsMail(number);
        return;
    }
    if (requests.size() >= kMaxKept)
        requests.removeFirst();
    requests.append(number);
}

QList<int> TakeEmailRequests()
{
    QList<int> out;
    out.swap(requests);
    return out;
}

}  // namespace ups
