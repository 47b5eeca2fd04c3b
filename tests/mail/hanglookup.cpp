/*
 * Replaces getaddrinfo for this test program. A lookup of kHangingHost raises the shared hanging
 * count, wakes any waiter, then blocks on the shared condition variable until ReleaseLookups sets
 * released or 20 s pass, and fails with EAI_AGAIN. ReleaseLookups clears released only after the
 * count is back to zero, so every blocked lookup sees it. Any other name goes to the next
 * getaddrinfo.
 */
#include "hanglookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace ups::test {
namespace {

std::mutex mutex;
std::condition_variable changed;
int hanging = 0;
bool released = false;

int hang()
{
    std::unique_lock lock(mutex);
    ++hanging;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [] { return released; });
    --hanging;
    changed.notify_all();
    return EAI_AGAIN;
}

}  // namespace

bool LookupHanging()
{
    std::lock_guard lock(mutex);
    return hanging > 0;
}

void ReleaseLookups()
{
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    changed.wait(lock, [] { return hanging == 0; });
    released = false;
}

}  // namespace ups::test

// Found before the C library's by the resolver threads of libcurl.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // Looked up once, on the first call; RTLD_NEXT skips this definition and finds the C
    // library's.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, ups::test::kHangingHost) == 0)
        return ups::test::hang();
    return real(node, service, hints, res);
}
