/*
 * Checks conversion between GBK and UTF-8 and the helpers that test or shorten damaged text. The
 * plain converters give the whole text or nothing: cut, invalid or unmappable input yields an
 * empty string, and a NUL ends the text. CodeConvert, which fills a caller's buffer, reports
 * failure as -1. The safe variants keep a usable start of the text instead.
 */
#include "runtime/utils/CCharConvert.h"
#include "support/LogTap.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <string>

namespace {

// Taking unsigned char lets values above 0x7F stand in braces, which would be a narrowing error
// for a signed char.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

// "中文" and its two encodings.
const std::string kZhongwenUtf8 = bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87});
const std::string kZhongwenGbk = bytes({0xD6, 0xD0, 0xCE, 0xC4});

struct ConvertCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(CCharConvert, GbkToUtf8)
{
    // A cut or invalid byte discards the characters before it as well. The euro rows show the
    // largest growth here: one byte becomes three, so 3 bytes of input need 9 bytes of output.
    const ConvertCase cases[] = {
        {"one character", bytes({0xD6, 0xD0}), bytes({0xE4, 0xB8, 0xAD})},
        {"two characters", kZhongwenGbk, kZhongwenUtf8},
        {"mixed with ASCII", "id:" + kZhongwenGbk + "-7", "id:" + kZhongwenUtf8 + "-7"},
        {"empty", "", ""},
        {"cut after a lead byte", bytes({0xD6}), ""},
        {"cut after a whole character", bytes({0xD6, 0xD0, 0xD6}), ""},
        {"invalid byte", bytes({0xD6, 0xD0, 0xFF, 0xD6, 0xD0}), ""},
        {"ends at an embedded NUL", std::string("ab\0cd", 5), "ab"},
        // GBK 0x80 is the euro sign U+20AC, three bytes in UTF-8.
        {"the one-byte euro sign", bytes({0x80}), bytes({0xE2, 0x82, 0xAC})},
        {"euro signs only", bytes({0x80, 0x80, 0x80}), bytes({0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCharConvert::GbkToUtf8(c.input), c.expected) << c.name;
    }
}

TEST(CCharConvert, Utf8ToGbk)
{
    // The character GBK lacks is U+1F600, well-formed in UTF-8. In the last row 0xFF would be
    // invalid, but it stands after the NUL and is not reached.
    const ConvertCase cases[] = {
        {"one character", bytes({0xE4, 0xB8, 0xAD}), bytes({0xD6, 0xD0})},
        {"two characters", kZhongwenUtf8, kZhongwenGbk},
        // ASCII fills the output buffer to the last byte.
        {"ASCII only", "Screen 12", "Screen 12"},
        {"empty", "", ""},
        {"character GBK lacks", "a" + bytes({0xF0, 0x9F, 0x98, 0x80}), ""},
        {"cut character", bytes({0xE4, 0xB8}), ""},
        {"up to the first NUL", std::string("ab\0\xFF", 4), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCharConvert::Utf8ToGbk(c.input), c.expected) << c.name;
        // c_str() ends at the first NUL too, so both overloads can share one expected value.
        EXPECT_EQ(CCharConvert::Utf8ToGbk(c.input.c_str()), c.expected) << c.name;
    }
    EXPECT_EQ(CCharConvert::Utf8ToGbk(static_cast<const char*>(nullptr)), "");
}

TEST(CCharConvert, RoundTripOfALongerText)
{
    const std::string utf8 = "LED " + kZhongwenUtf8 + " 屏幕名称 · 第2路输入";
    const std::string gbk = CCharConvert::Utf8ToGbk(utf8);
    // An empty result means the conversion was refused, and it would pass the size comparison
    // below, so the test stops here.
    ASSERT_FALSE(gbk.empty());
    EXPECT_LT(gbk.size(), utf8.size());
    EXPECT_EQ(CCharConvert::GbkToUtf8(gbk), utf8);
}

TEST(CCharConvert, CodeConvertReportsFailuresAndStaysInsideTheBuffer)
{
    char out[8];
    EXPECT_EQ(CCharConvert::CodeConvert("no-such-charset", "utf-8", "a", 1, out, sizeof out), -1);
    // The two characters need 6 bytes and get 5; this is a failure, not a shortened text.
    EXPECT_EQ(CCharConvert::CodeConvert("gbk", "utf-8", kZhongwenGbk.data(), kZhongwenGbk.size(), out, 5), -1)
        << "output too small";

    // An output that fits exactly: success, and no terminator written past the size.
    char exact[7];
    std::memset(exact, 'X', sizeof exact);
    ASSERT_EQ(CCharConvert::CodeConvert("gbk", "utf-8", kZhongwenGbk.data(), kZhongwenGbk.size(), exact, 6), 0);
    EXPECT_EQ(std::string(exact, 6), kZhongwenUtf8);
    EXPECT_EQ(exact[6], 'X');

    // With room left, the whole buffer is cleared and the text terminated.
    char roomy[12];
    std::memset(roomy, 'X', sizeof roomy);
    ASSERT_EQ(CCharConvert::CodeConvert("utf-8", "gbk", kZhongwenUtf8.data(), kZhongwenUtf8.size(), roomy, 12), 0);
    EXPECT_EQ(std::string(roomy), kZhongwenGbk);
    // The text takes 4 of the 12 bytes, so the other 8 must be zero with no 'X' left.
    EXPECT_EQ(std::string(roomy + 4, 8), std::string(8, '\0'));
}

TEST(CCharConvert, Utf8Structure)
{
    // A lead byte fixes how many bytes from 0x80 to 0xBF must follow: two after 0xE4, three after
    // 0xF0. The encoded value is not judged. A continuation byte without a lead fails, and so do
    // the leads 0xF8 and 0xFF.
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {kZhongwenUtf8, true},
        {bytes({0xC0, 0x80}), true},              // overlong form: only structure counts
        {bytes({0xED, 0xA0, 0x80}), true},        // encoded surrogate
        {bytes({0xF4, 0x90, 0x80, 0x80}), true},  // above 10FFFF
        {bytes({0xF0, 0x9F, 0x98, 0x80}), true},
        {bytes({0xE4, 0xB8}), false},
        {bytes({0x80}), false},
        {bytes({0x61, 0xBF}), false},
        {bytes({0xE4, 0x41, 0x80}), false},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
        {bytes({0xFF}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCharConvert::isUTF8Valid(c.text), c.valid) << ::testing::PrintToString(c.text);
    }
}

// The text ends at the first broken sequence, so "cd" after the stray byte is lost although it is
// valid itself.
TEST(CCharConvert, SafeGetUtf8KeepsTheLongestValidStart)
{
    const ConvertCase cases[] = {
        {"cut character", bytes({0x61, 0x62, 0xE4, 0xB8}), "ab"},
        {"broken first character", bytes({0xE4}), ""},
        {"already valid", kZhongwenUtf8, kZhongwenUtf8},
        {"stray byte inside", "ab" + bytes({0x80}) + "cd", "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCharConvert::safeGetUtf8(c.input), c.expected) << c.name;
    }
}

TEST(CCharConvert, SafeGbkToUtf8ShortensUntilTheTextConverts)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
        // Bytes taken off the end before the rest converts, with one log line for each. For D6 D0
        // FF 41 the 41 goes first, then the FF, and D6 D0 converts: 2 dropped.
        std::size_t dropped;
    };
    const Case cases[] = {
        {"valid", kZhongwenGbk, kZhongwenUtf8, 0},
        {"cut character", kZhongwenGbk.substr(0, 3), bytes({0xE4, 0xB8, 0xAD}), 1},
        {"invalid byte then more", bytes({0xD6, 0xD0, 0xFF, 0x41}), bytes({0xE4, 0xB8, 0xAD}), 2},
        {"lone lead byte", bytes({0xD6}), "", 1},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        std::string result;
        {
            // The log is copied out while the capture lives, and the block ends the capture before
            // the checks run.
            LogTap::Capture capture;
            result = CCharConvert::SafeGbkToUtf8(c.input);
            log = capture.text("%l %v", spdlog::level::info);
        }

        EXPECT_EQ(result, c.expected);
        std::string expectedLog;
        for (std::size_t i = 0; i < c.dropped; ++i) {
            expectedLog += "info tarvik CCharConvert::SafeGbkToUtf8 gbkStr.pop_back()\n";
        }
        EXPECT_EQ(log, expectedLog);
    }
}

}  // namespace
