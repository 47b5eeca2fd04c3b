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
    EXPECT_EQ(Ups().flags.UtilityOk, flag('U')) << where;
    EXPECT_EQ(Ups().flags.OutputOn, flag('O')) << where;
    EXPECT_EQ(Ups().flags.BattLow, flag('L')) << where;
    EXPECT_EQ(Ups().flags.UpsFault, flag('F')) << where;
    EXPECT_EQ(Ups().flags.SelfTest, flag('T')) << where;
    EXPECT_EQ(Ups().flags.ShutdownActive, flag('S')) << where;
    EXPECT_EQ(Ups().flags.InputOk, flag('I')) << where;
}

}  // namespace ups::test
