#include "platform/CPlatformPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(CPlatformPaths, PrefixesOnlyWhenSet)
{
    unsetenv("VORA_ROOT");
    EXPECT_EQ(CPlatformPaths::rootPath("/data/local/x.json"), "/data/local/x.json");
    setenv("VORA_ROOT", "/tmp/r/", 1);
    EXPECT_EQ(CPlatformPaths::rootPath("/data/local/x.json"), "/tmp/r/data/local/x.json");
    EXPECT_EQ(CPlatformPaths::rootPath("relative/x"), "relative/x");  // only absolute paths move
    unsetenv("VORA_ROOT");

    setenv("VORA_SYS_ROOT", "/fake", 1);
    EXPECT_EQ(CPlatformPaths::sysPath("/dev/spidev0.0"), "/fake/dev/spidev0.0");
    unsetenv("VORA_SYS_ROOT");
    EXPECT_EQ(CPlatformPaths::sysPath("/dev/spidev0.0"), "/dev/spidev0.0");
}

TEST(CPlatformPaths, EnvNumber)
{
    setenv("VORA_TEST_NUMBER", "12345", 1);
    EXPECT_EQ(CPlatformPaths::envNumber("VORA_TEST_NUMBER"), 12345);
    setenv("VORA_TEST_NUMBER", "12x", 1);
    EXPECT_FALSE(CPlatformPaths::envNumber("VORA_TEST_NUMBER").has_value());
    unsetenv("VORA_TEST_NUMBER");
    EXPECT_FALSE(CPlatformPaths::envNumber("VORA_TEST_NUMBER").has_value());
}
