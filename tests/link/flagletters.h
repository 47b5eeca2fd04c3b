// Golden tables name the flags a reply leaves set by letters: U utility,
// O output, L battery low, F fault, T self-test, S shutdown, I input.
#pragma once

#include "link/status.h"

#include <gtest/gtest.h>

#include <string>

namespace ups::test {

inline void ExpectFlags(const std::string& set, const std::string& where)
{
    const auto flag = [&](char c) { return vb(set.find(c) != std::string::npos); };
    EXPECT_EQ(UpsFlags.UtilityOk, flag('U')) << where;
    EXPECT_EQ(UpsFlags.OutputOn, flag('O')) << where;
    EXPECT_EQ(UpsFlags.BattLow, flag('L')) << where;
    EXPECT_EQ(UpsFlags.UpsFault, flag('F')) << where;
    EXPECT_EQ(UpsFlags.SelfTest, flag('T')) << where;
    EXPECT_EQ(UpsFlags.ShutdownActive, flag('S')) << where;
    EXPECT_EQ(UpsFlags.InputOk, flag('I')) << where;
}

}  // namespace ups::test
