/*
 * Checks that an atomic write either replaces a file whole or fails without disturbing what was
 * there. Each test works in its own temporary folder and counts the entries at the end to find
 * leftovers.
 */
#include "platform/file/CAtomicFile.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST(CAtomicFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    TempRoot dir;
    const auto path = dir / "settings.json";
    ASSERT_TRUE(CAtomicFile::write(path.string(), "first, longer content"));
    // The second text is shorter, so overwriting without truncating would leave a tail of the
    // first.
    ASSERT_TRUE(CAtomicFile::write(path.string(), "second"));
    EXPECT_EQ(read(path), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CAtomicFile, FailureKeepsTheOldContent)
{
    TempRoot dir;
    EXPECT_FALSE(CAtomicFile::write((dir / "missing/folder/x.json").string(), "x"));

    // A folder in the way of the rename: the write fails and nothing is left behind.
    std::filesystem::create_directories(dir / "busy" / "inner");
    EXPECT_FALSE(CAtomicFile::write((dir / "busy").string(), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy" / "inner"));
    // The iterator does not descend, so busy is the one entry; the missing folder was not created
    // either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
