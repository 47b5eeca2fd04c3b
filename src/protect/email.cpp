#include "protect/email.h"

namespace ups {
namespace {

QList<int> requests;
// Nobody may collect the requests yet; keep the list from growing forever.
constexpr qsizetype kMaxKept = 64;

}  // namespace

void SendEmail(int number)
{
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
