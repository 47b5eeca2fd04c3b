#include "platform/current.h"

#include <memory>
#include <gtest/gtest.h>

namespace {

struct Counter : ups::Current<Counter> {
    int value = 0;
};

// Owners come and go in any order: the newest one alive is the current one,
// and with none the process-wide one is.
TEST(Current, TheNewestLiveInstanceIsCurrentWhateverOrderTheyGoIn)
{
    Counter::get().value = 1;
    {
        Counter first;
        EXPECT_EQ(Counter::get().value, 0);
        first.value = 2;
        auto second = std::make_unique<Counter>();
        second->value = 3;
        auto third = std::make_unique<Counter>();
        third->value = 4;
        second.reset();  // the one below the top goes first
        EXPECT_EQ(Counter::get().value, 4);
        third.reset();
        EXPECT_EQ(Counter::get().value, 2);
    }
    EXPECT_EQ(Counter::get().value, 1);
}

}  // namespace
