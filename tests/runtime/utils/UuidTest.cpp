/*
 * Pins the text form of a Uuid built from known bytes, then checks a batch of generated values for
 * shape, variant, version and repeats.
 */
#include "runtime/utils/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

TEST(Uuid, ToStringGroupsAndCase)
{
    const Uuid uuid(
        Uuid::Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    EXPECT_EQ(uuid.toString("-", true), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(uuid.toString("", false), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(uuid.toString("::", false), "00112233::4455::6677::8899::aabbccddeeff");
    EXPECT_EQ(Uuid().toString("-", false), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, GeneratedValuesAreWellFormedAndDistinct)
{
    // The digit after the second dash is the high half of byte 6 (version), the one after the
    // third is the high half of byte 8 (variant 8 to B).
    const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-[14][0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        const Uuid uuid = Uuid::GenerateRandom();
        const std::string text = uuid.toString("-", true);
        ASSERT_TRUE(std::regex_match(text, format)) << text;
        // RFC 4122 variant (10xx) and a random or time-based version.
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
        const int version = uuid.bytes()[6] >> 4;
        EXPECT_TRUE(version == 4 || version == 1) << version;
        seen.insert(text);
    }
    // The set drops duplicates, so one repeated value would leave 999 here.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

}  // namespace
