/*
 * Exercises reading and writing one vendor item against a temporary system root, so no real device
 * is touched. What stands at dev/vendor_storage there selects the path: a plain file takes the
 * device's place, nothing sends the item to a file under the other root, and a null device or a
 * directory makes the calls fail. Each test checks the return code together with the stored bytes,
 * the caller's buffer or the logged line.
 */
#include "runtime/utils/CRkVendorStorage.h"
#include "support/LogTap.h"
#include "support/ScopedSysRoot.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stand-in's entry for an item: its id, little-endian, then its 32 bytes.
std::string entry(std::uint16_t id, std::initializer_list<std::uint8_t> head)
{
    // The string starts as 34 zeros, so whatever head leaves out stays zero: id 0x0F with {1, 0}
    // gives 0F 00 01 00 and thirty more zeros. Head may hold at most 32 values, as the index is
    // not checked.
    std::string bytes(34, '\0');
    bytes[0] = static_cast<char>(id & 0xFF);
    bytes[1] = static_cast<char>(id >> 8);
    std::size_t i = 2;
    for (std::uint8_t b : head) {
        bytes[i++] = static_cast<char>(b);
    }
    return bytes;
}

constexpr auto kPower = EVendorType::PowerStateVendorItem;

class CRkVendorStorageTest : public ::testing::Test {
protected:
    // Only the dev directory is made here. Each test decides what, if anything, stands at
    // vendor_storage inside it before making its first call.
    CRkVendorStorageTest() : sysRoot(sys.path()) { fs::create_directories(sys / "dev"); }

    // Runs `call` and returns the lines the vendor storage logged meanwhile, one a line. Lines of
    // threads that earlier tests of the process left running are dropped.
    template <typename Call>
    std::string logOf(Call call)
    {
        // The capture has to exist before the call runs, and its lines are read while it is still
        // alive.
        LogTap::Capture capture;
        call();
        std::string logged;
        for (const LogTap::Line& line : capture.lines()) {
            if (line.text.find("vendor_storage") != std::string::npos ||
                line.text.find("CRkVendorStorage") != std::string::npos) {
                logged += line.text + "\n";
            }
        }
        return logged;
    }

    TempRoot root{true};
    // Must stay declared before sysRoot: members are built in declaration order and sysRoot's
    // constructor takes this path. Destruction runs the other way, so sysRoot goes first.
    TempRoot sys;
    ScopedSysRoot sysRoot;
};

}  // namespace

TEST_F(CRkVendorStorageTest, WriteStoresAThirtyTwoByteItemThatReadsBack)
{
    const fs::path node = sys / "dev/vendor_storage";
    std::ofstream(node).close();

    const std::uint8_t powerOn[2] = {1, 0};
    // The logged line ends with the return code and the first two bytes of the item, here 0 and
    // then 1 0.
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, powerOn, 2), 0); }),
              "tarvik 1 CRkVendorStorage::writeVendorStorage ret 0 1 0\n");
    EXPECT_EQ(readFile(node), entry(0x0F, {1, 0}));

    std::array<std::uint8_t, 2> two{0xAA, 0xAA};
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, two.data(), two.size()), 0); }),
              "tarvik 1 CRkVendorStorage::readVendorStorage ret 0 1 0\n");
    EXPECT_EQ(two, (std::array<std::uint8_t, 2>{1, 0}));

    // Read-modify-write of the boot flag, as the power module does it.
    two[1] = 1;
    logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, two.data(), two.size()), 0); });
    EXPECT_EQ(readFile(node), entry(0x0F, {1, 1}));

    // A buffer wider than the item must be overwritten to its end: bytes 2 to 31 come from the
    // stored zeros and bytes 32 to 39 are cleared, so none of the 0xAA filling survives.
    std::array<std::uint8_t, 40> wide;
    wide.fill(0xAA);
    logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, wide.data(), wide.size()), 0); });
    std::array<std::uint8_t, 40> expected{};
    expected[0] = 1;
    expected[1] = 1;
    EXPECT_EQ(wide, expected);
}

TEST_F(CRkVendorStorageTest, WriteTakesAtMostThirtyTwoBytes)
{
    std::array<std::uint8_t, 40> src;
    for (std::size_t i = 0; i < src.size(); ++i) {
        // Values 1 to 40 contain no zero, so a byte that was cut off cannot pass for a stored one:
        // back[31] is 32, while back[32] must be 0.
        src[i] = static_cast<std::uint8_t>(i + 1);
    }
    logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, src.data(), src.size()), 0); });
    std::array<std::uint8_t, 40> back{};
    logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, back.data(), back.size()), 0); });
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i], i < 32 ? src[i] : 0) << i;
    }
}

TEST_F(CRkVendorStorageTest, WithoutTheDeviceTheItemLivesInAFileUnderTheRoot)
{
    const std::uint8_t bytes[2] = {0, 1};
    logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, bytes, 2), 0); });
    EXPECT_EQ(readFile(root / "data/local/vendor_storage"), entry(0x0F, {0, 1}));
    // The fallback must not create the node, or later calls would take the device path instead.
    EXPECT_FALSE(fs::exists(sys / "dev/vendor_storage"));
}

TEST_F(CRkVendorStorageTest, AReadThatFailsReportsFailureWithAClearedBuffer)
{
    std::array<std::uint8_t, 4> dst;
    // The filling shows that a failed read clears the buffer itself; the two zeros in the log line
    // are those cleared bytes.
    dst.fill(0xAA);
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, dst.data(), dst.size()), -1); }),
              "tarvik 1 CRkVendorStorage::readVendorStorage ret -1 0 0\n");
    EXPECT_EQ(dst, (std::array<std::uint8_t, 4>{}));
}

TEST_F(CRkVendorStorageTest, ADeviceThatRefusesTheRequestsReportsFailure)
{
    // A character device without the vendor-storage driver: every ioctl fails.
    fs::create_symlink("/dev/null", sys / "dev/vendor_storage");
    std::array<std::uint8_t, 2> dst{0xAA, 0xAA};
    logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, dst.data(), dst.size()), -1); });
    EXPECT_EQ(dst, (std::array<std::uint8_t, 2>{0, 0}));

    const std::uint8_t src[2] = {1, 0};
    // A failed write still logs the caller's bytes, hence 1 0 after the -1, where a failed read
    // shows zeros.
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, src, 2), -1); }),
              "tarvik 1 CRkVendorStorage::writeVendorStorage ret -1 1 0\n");
}

TEST_F(CRkVendorStorageTest, ADeviceThatCannotBeOpenedIsReported)
{
    // A directory refuses to be opened for writing even to root, which file permissions would not
    // ensure. As the path exists, the calls fail rather than fall back to the file.
    fs::create_directory(sys / "dev/vendor_storage");
    std::array<std::uint8_t, 2> dst{};
    const std::uint8_t src[2] = {1, 0};
    // When the open fails, its error is the only line logged, with no "ret" line after it, and it
    // names the path without the temporary root.
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::readVendorStorage(kPower, dst.data(), dst.size()), -1); }),
              "open /dev/vendor_storage error\n");
    EXPECT_EQ(logOf([&] { EXPECT_EQ(CRkVendorStorage::writeVendorStorage(kPower, src, 2), -1); }),
              "open /dev/vendor_storage error\n");
}
