/*
 * Compares a CRC-32 implementation with zlib over memory, whole files and byte ranges of files. An
 * object carries its checksum from one CrcCompute() call to the next until a restart is asked for,
 * while the file functions are static and take a path or an open stream. Empty ranges and failures
 * both give 0, so a caller cannot tell them apart by the result.
 */
#include "runtime/utils/CCrc32.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

namespace {

std::uint32_t zlibCrc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The low byte of i * 131 repeats every 256 bytes; mixing in i >> 7 makes neighbouring runs
// differ. Offset 0 holds 0 and offset 256 holds 2, so reading from a wrong offset changes the
// checksum.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    }
    return bytes;
}

class CCrc32FileTest : public ::testing::Test {
protected:
    std::string makeFile(const std::string& name, const std::string& content)
    {
        const std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    TempRoot root;
};

}  // namespace

TEST(CCrc32, TableIsTheReflectedCrc32Table)
{
    std::uint32_t table[256];
    CCrc32::InitCRC32DirectToTurnTable(table);
    const z_crc_t* reference = get_crc_table();
    // A literal value, so this check of the bit order does not depend on zlib.
    EXPECT_EQ(table[1], 0x77073096u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(table[i], reference[i]) << i;
    }
}

TEST(CCrc32, ComputeGivesTheCheckValueWholeOrInPieces)
{
    // CRC-32 implementations are commonly checked with these nine digits, whose checksum is
    // 0xCBF43926.
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());

    CCrc32 crc;
    EXPECT_EQ(crc.CrcCompute(bytes, 9, true), 0xCBF43926u);

    CCrc32 pieces;
    // The flag true starts afresh and false goes on from the state of the last call, so 4 + 5
    // bytes must equal 9 at once.
    pieces.CrcCompute(bytes, 4, true);
    EXPECT_EQ(pieces.CrcCompute(bytes + 4, 5, false), 0xCBF43926u);
    // A restart forgets what came before.
    EXPECT_EQ(pieces.CrcCompute(bytes, 9, true), 0xCBF43926u);

    const std::string data = pattern(1000);
    CCrc32 other;
    EXPECT_EQ(other.CrcCompute(reinterpret_cast<const std::uint8_t*>(data.data()), 1000, true), zlibCrc(data));
}

TEST_F(CCrc32FileTest, WholeFileWithOrWithoutItsLastFourBytes)
{
    struct Case {
        std::size_t size;
        bool excludeLast4;
        std::uint32_t expected;
    };
    const std::string data = pattern(64);
    // Without the last four bytes, a file of 64 is summed over 60 and one of 5 over a single byte.
    // A file of 4 leaves nothing and one of 3 is too short to drop four, so both give 0.
    for (const Case& c :
         {Case{0, false, 0}, Case{4, true, 0}, Case{3, true, 0}, Case{5, true, zlibCrc(data.substr(0, 1))},
          Case{64, true, zlibCrc(data.substr(0, 60))}, Case{64, false, zlibCrc(data)}}) {
        const std::string path = makeFile("f" + std::to_string(c.size), data.substr(0, c.size));
        EXPECT_EQ(CCrc32::calculateCRC(path, c.excludeLast4), c.expected) << c.size << ' ' << c.excludeLast4;
    }
    EXPECT_EQ(CCrc32::calculateCRC((root / "missing").string(), false), 0u);
}

TEST_F(CCrc32FileTest, RangeOfAFile)
{
    const std::string data = pattern(4096);
    const std::string path = makeFile("data", data);

    EXPECT_EQ(CCrc32::calculateCRC(path, 0, data.size()), CCrc32::calculateCRC(path, false));
    EXPECT_EQ(CCrc32::calculateCRC(path, 0, data.size()), zlibCrc(data));
    // The end offset is exclusive: 100 to 1100 covers 1000 bytes.
    EXPECT_EQ(CCrc32::calculateCRC(path, 100, 1100), zlibCrc(data.substr(100, 1000)));
    EXPECT_EQ(CCrc32::calculateCRC(path, 10, 10), 0u);
    EXPECT_EQ(CCrc32::calculateCRC(path, 20, 10), 0u);
}

TEST_F(CCrc32FileTest, RangePastTheEndStopsAtTheEnd)
{
    const std::string data = pattern(300);
    const std::string path = makeFile("data", data);

    ::testing::internal::CaptureStderr();
    // The end is cut back to 300, leaving 200 bytes. A start of 500 lies past the end and gives 0.
    // Neither case prints an error.
    EXPECT_EQ(CCrc32::calculateCRC(path, 100, 100000), zlibCrc(data.substr(100)));
    EXPECT_EQ(CCrc32::calculateCRC(path, 500, 600), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(CCrc32FileTest, RangeAcrossReadChunks)
{
    // 10 MiB plus 13 bytes, so a reader with chunks of up to 10 MiB needs more than one read and
    // must carry the checksum across.
    const std::string data = pattern(10485760 + 13);
    const std::string path = makeFile("big", data);
    EXPECT_EQ(CCrc32::calculateCRC(path, 0, data.size()), zlibCrc(data));
    EXPECT_EQ(CCrc32::calculateCRC(path, 5, data.size() - 1), zlibCrc(data.substr(5, data.size() - 6)));
}

TEST_F(CCrc32FileTest, RangeFailuresReportOnStandardError)
{
    const std::string missing = (root / "missing").string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CCrc32::calculateCRC(missing, 0, 10), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open file: " + missing + "\n");

    // A folder opens but cannot be read.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CCrc32::calculateCRC(root.path().string(), 0, 10), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error reading from file.\n");
}

TEST_F(CCrc32FileTest, StreamRangeRecoversAFailedStreamAndLeavesItOpen)
{
    const std::string data = pattern(256);
    std::ifstream stream(makeFile("data", data), std::ios::binary);
    char sink[512];
    stream.read(sink, sizeof sink);  // runs into the end: eof and fail set
    // Seeking does nothing while the fail flag is set, so the calls below can succeed only if that
    // state is cleared first.
    ASSERT_TRUE(stream.fail());

    EXPECT_EQ(CCrc32::calculateCRC(stream, 16, 48), zlibCrc(data.substr(16, 32)));
    EXPECT_TRUE(stream.is_open());
    EXPECT_EQ(CCrc32::calculateCRC(stream, 0, 256), zlibCrc(data));
    EXPECT_EQ(CCrc32::calculateCRC(stream, 200, 1000), zlibCrc(data.substr(200)));
}
