/*
 * Checks how environment variables steer path prefixes and number parsing: each step sets or
 * clears a variable through CEnvironment, then compares what CPlatformPaths returns. The variables
 * belong to the whole process, so both path prefixes are cleared again after use.
 */
#include "platform/CEnvironment.h"
#include "platform/CPlatformPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(CPlatformPaths, PrefixesOnlyWhenSet)
{
    CEnvironment::set("VORA_ROOT", std::nullopt);
    EXPECT_EQ(CPlatformPaths::rootPath("/data/local/x.json"), "/data/local/x.json");
    // The root ends in a slash and the path begins with one, yet the expected result has a single
    // slash between them.
    CEnvironment::set("VORA_ROOT", std::string("/tmp/r/"));
    EXPECT_EQ(CPlatformPaths::rootPath("/data/local/x.json"), "/tmp/r/data/local/x.json");
    EXPECT_EQ(CPlatformPaths::rootPath("relative/x"), "relative/x");  // only absolute paths move
    CEnvironment::set("VORA_ROOT", std::nullopt);

    CEnvironment::set("VORA_SYS_ROOT", std::string("/fake"));
    EXPECT_EQ(CPlatformPaths::sysPath("/dev/spidev0.0"), "/fake/dev/spidev0.0");
    CEnvironment::set("VORA_SYS_ROOT", std::nullopt);
    EXPECT_EQ(CPlatformPaths::sysPath("/dev/spidev0.0"), "/dev/spidev0.0");
}

TEST(CPlatformPaths, EnvNumber)
{
    CEnvironment::set("VORA_TEST_NUMBER", std::string("12345"));
    EXPECT_EQ(CPlatformPaths::envNumber("VORA_TEST_NUMBER"), 12345);
    // Trailing text rejects the whole value: 12x gives no number, not 12.
    CEnvironment::set("VORA_TEST_NUMBER", std::string("12x"));
    EXPECT_FALSE(CPlatformPaths::envNumber("VORA_TEST_NUMBER").has_value());
    CEnvironment::set("VORA_TEST_NUMBER", std::nullopt);
    EXPECT_FALSE(CPlatformPaths::envNumber("VORA_TEST_NUMBER").has_value());
}
