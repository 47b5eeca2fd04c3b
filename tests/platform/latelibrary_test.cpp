#include "platform/latelibrary.h"

#include <gtest/gtest.h>

using ups::LateLibrary;

// A library that cannot be had says why, so the mail or MQTT failure that
// follows can name it.
TEST(LateLibrary, SaysWhyItIsNotThere)
{
    LateLibrary missing("libups-not-installed.so.9");
    int (*fn)(const char*) = nullptr;
    missing.find(fn, "puts");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(missing.error().find("libups-not-installed.so.9"), std::string::npos) << missing.error();

    LateLibrary libc("libc.so.6");
    size_t (*len)(const char*) = nullptr;
    libc.find(len, "strlen");
    ASSERT_TRUE(libc.ok()) << libc.error();
    EXPECT_EQ(len("four"), 4U);
    int (*none)() = nullptr;
    libc.find(none, "ups_no_such_function");
    libc.find(len, "strlen");  // found again, but the first gap is what is said
    EXPECT_FALSE(libc.ok());
    EXPECT_EQ(libc.error(), "ups_no_such_function is not in the library");
}
