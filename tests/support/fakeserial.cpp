/*
 * Installs a fresh fake port as the program's serial link and returns it.
 */
#include "support/fakeserial.h"

namespace ups::test {

FakeSerial* InstallFakeSerial()
{
    auto fake = std::make_unique<FakeSerial>();
    FakeSerial* p = fake.get();
    SetSerial(std::move(fake));
    return p;
}

}  // namespace ups::test
