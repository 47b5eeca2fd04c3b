/*
 * Checks EventText's catalogue by index in English and Chinese, including the trailing spaces of
 * some texts, and that indexes outside it (24, 25, −1) and an unknown language code give empty
 * text.
 */
#include "link/status.h"
#include "support/configaid.h"
#include "config/loadconfig.h"
#include "protect/events.h"

#include <gtest/gtest.h>

using namespace ups;

TEST(EventText, CatalogueInBothLanguagesAndOutsideTheRange)
{
    test::UseLanguage("E");
    EXPECT_EQ(EventText(0), "UPS Monitor Running!");
    EXPECT_EQ(EventText(12), "Communications Failure With UPS!");
    EXPECT_EQ(EventText(18), QString::fromUtf8("Warning！Shutdown after "));
    EXPECT_EQ(EventText(19), " second!");
    EXPECT_EQ(EventText(21), "Cancel Run Time Calibration  ");
    EXPECT_EQ(EventText(24), "");
    EXPECT_EQ(EventText(25), "");
    EXPECT_EQ(EventText(-1), "");
    test::UseLanguage("C");
    EXPECT_EQ(EventText(0), QString::fromUtf8("UPS监控运行!"));
    EXPECT_EQ(EventText(2), QString::fromUtf8("市电中断"));
    EXPECT_EQ(EventText(20), QString::fromUtf8("UPS监控退出"));
    test::UseLanguage("X");
    EXPECT_EQ(EventText(1), "");
}
