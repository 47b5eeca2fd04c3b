#include "protect/email.h"

namespace ups {
namespace {

QList<int> requests;
EmailSink sink = nullptr;
// Without a monitor nobody collects them; keep the list from growing forever.
constexpr qsizetype kMaxKept = 64;

}  // namespace

void SetEmailSink(EmailSink s) { sink = s; }

void SendEmail(int number)
{
    if (sink) {
        sink(number);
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
