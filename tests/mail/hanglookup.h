// A name lookup that does not answer: getaddrinfo() of kHangingHost, in this
// test program only, waits until the test lets it go (or 20 s pass) and then
// fails. Every other name is looked up as usual.
#pragma once

namespace ups::test {

inline constexpr char kHangingHost[] = "hang.invalid";

// A lookup of kHangingHost has begun and not yet ended.
bool LookupHanging();
// Ends every hanging lookup (each fails) and waits until they have returned.
void ReleaseLookups();

}  // namespace ups::test
