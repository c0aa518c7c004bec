#include "platform/properties/CSystemProperties.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class CSystemPropertiesTest : public ::testing::Test {
protected:
    TempRoot root{true};
};

TEST_F(CSystemPropertiesTest, ValueSetIsReadBackAndReplacedWhole)
{
    EXPECT_EQ(CSystemProperties::get("rw.kvo.back_board_pcb_version"), std::nullopt);

    ASSERT_TRUE(CSystemProperties::set("rw.kvo.back_board_pcb_version", "12"));
    EXPECT_EQ(CSystemProperties::get("rw.kvo.back_board_pcb_version"), "12");
    ASSERT_TRUE(CSystemProperties::set("rw.kvo.back_board_pcb_version", "1"));
    EXPECT_EQ(CSystemProperties::get("rw.kvo.back_board_pcb_version"), "1");

    // Values are kept as given, spaces and all, with nothing added.
    const std::string value = "1920x1080@60-1920 2008";
    ASSERT_TRUE(CSystemProperties::set("persist.vendor.resolution.aux", value));
    EXPECT_EQ(CSystemProperties::get("persist.vendor.resolution.aux"), value);
    ASSERT_TRUE(CSystemProperties::set("sys.kvo.empty", ""));
    EXPECT_EQ(CSystemProperties::get("sys.kvo.empty"), "");

    // One file per property and no temporary files left behind.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(root / "data/property")) {
        EXPECT_NE(entry.path().filename().string().front(), '.');
        ++files;
    }
    EXPECT_EQ(files, 3U);
    std::ifstream file(root / "data/property/rw.kvo.back_board_pcb_version");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), "1");
}

TEST_F(CSystemPropertiesTest, NamesThatCouldLeaveTheStoreAreRefused)
{
    for (const char* name : {"", "../escape", "a/b", ".hidden", "a..b", "with space", "tab\tname"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CSystemProperties::set(name, "1"));
        EXPECT_EQ(CSystemProperties::get(name), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(root / "escape"));
    for (const char* name : {"sys.kvo.boot_VoraService", "service.adb.tcp.port", "a-b:c@d_e"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(CSystemProperties::set(name, "1"));
    }
}

}  // namespace
