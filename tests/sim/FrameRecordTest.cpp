// The simulator's frame record: stamped lines, and a file that stays within
// its bound however long the simulator runs.
#include "sim/CFrameRecord.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
std::vector<std::string> lines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}
}  // namespace

TEST(FrameRecord, EachLineCarriesItsLocalTimeToTheMillisecond)
{
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(42);
    EXPECT_EQ(CFrameRecord::stamp(when), "2026-12-14 09:05:07.042");

    std::ostringstream console;
    CFrameRecord record("-", 100, console);
    record.write("rx 3 3022ff", when);
    EXPECT_EQ(console.str(), "2026-12-14 09:05:07.042 rx 3 3022ff\n");
}

TEST(FrameRecord, AFullFileMovesAsideAndANewOneStarts)
{
    TempRoot root;
    const auto path = root / "frames.txt";
    const std::string line(74, 'a');  // 100 bytes a line with its stamp, the digit and the newline
    {
        // Lines written by an earlier run count towards the bound.
        std::ofstream earlier(path);
        earlier << std::string(899, 'e') << "\n";
    }
    std::ostringstream console;
    CFrameRecord record(path.string(), 1000, console);
    ASSERT_TRUE(record.valid());
    for (int i = 0; i <= 1000; ++i) {
        record.write(line + std::to_string(i % 10));
        EXPECT_LE(std::filesystem::file_size(path), 1000u);
    }
    record.write("last");
    const auto current = lines(path);
    const auto previous = lines(root / "frames.txt.1");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current.back().substr(24), "last");
    // The file moved aside was full: the ten lines before "last", the earlier run's long gone.
    ASSERT_EQ(previous.size(), 10u);
    EXPECT_EQ(previous.front().substr(24), line + "1");
    EXPECT_EQ(previous.back().substr(24), line + "0");
    EXPECT_TRUE(console.str().empty());
    EXPECT_FALSE(std::filesystem::exists(root / "frames.txt.2"));
}

TEST(FrameRecord, AnUnwritableFileIsReported)
{
    TempRoot root;
    std::ostringstream console;
    CFrameRecord record((root / "missing" / "frames.txt").string(), 1000, console);
    EXPECT_FALSE(record.valid());
}
