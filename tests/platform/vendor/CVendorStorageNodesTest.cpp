#include "platform/vendor/CVendorStorageNodes.h"

#include "support/TempRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using Record = IVendorStorageNode::Record;

Record request(std::uint16_t id, std::initializer_list<std::uint8_t> data)
{
    Record record{};
    setVendorRecordU32(record, IVendorStorageNode::kTagOffset, IVendorStorageNode::kTag);
    setVendorRecordU16(record, IVendorStorageNode::kIdOffset, id);
    setVendorRecordU16(record, IVendorStorageNode::kLengthOffset, 32);
    std::size_t i = IVendorStorageNode::kDataOffset;
    for (std::uint8_t b : data) {
        record[i++] = b;
    }
    return record;
}

class CFileVendorStorageNodeTest : public ::testing::Test {
protected:
    std::unique_ptr<CFileVendorStorageNode> openNode()
    {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return std::make_unique<CFileVendorStorageNode>(UniqueFd(fd));
    }
    std::uintmax_t fileSize() const { return std::filesystem::file_size(file); }

    TempRoot root;
    std::string file = (root / "vendor_storage").string();
};

}  // namespace

TEST(VendorStorageRecord, HeaderIsLittleEndian)
{
    Record record = request(0x0F, {});
    EXPECT_EQ(record[0], 0x51);
    EXPECT_EQ(record[1], 0x45);
    EXPECT_EQ(record[2], 0x52);
    EXPECT_EQ(record[3], 0x56);
    EXPECT_EQ(record[4], 0x0F);
    EXPECT_EQ(record[5], 0x00);
    EXPECT_EQ(record[6], 32);
    EXPECT_EQ(record[7], 0);
    EXPECT_EQ(vendorRecordU32(record, 0), 0x56524551u);
}

TEST_F(CFileVendorStorageNodeTest, KeepsItemsApartAndReplacesInPlace)
{
    auto node = openNode();
    Record first = request(0x0F, {1, 0});
    Record second = request(0x0102, {9, 8, 7});
    ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, first), 0);
    ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, second), 0);
    Record replaced = request(0x0F, {2, 1});
    ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, replaced), 0);
    EXPECT_EQ(fileSize(), 2 * CFileVendorStorageNode::kEntrySize);

    // Another opener sees what was written.
    node.reset();
    auto reopened = openNode();
    Record read = request(0x0F, {});
    setVendorRecordU16(read, IVendorStorageNode::kLengthOffset, 0);
    ASSERT_EQ(reopened->request(IVendorStorageNode::kReadRequest, read), 0);
    EXPECT_EQ(vendorRecordU16(read, IVendorStorageNode::kLengthOffset), 32);
    EXPECT_EQ(read[8], 2);
    EXPECT_EQ(read[9], 1);

    Record other = request(0x0102, {});
    ASSERT_EQ(reopened->request(IVendorStorageNode::kReadRequest, other), 0);
    EXPECT_EQ(other[8], 9);
    EXPECT_EQ(other[10], 7);
}

TEST_F(CFileVendorStorageNodeTest, RefusesWhatTheDriverRefuses)
{
    auto node = openNode();
    Record item = request(0x0F, {1});
    ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, item), 0);

    Record badTag = request(0x0F, {});
    badTag[0] = 0;
    EXPECT_EQ(node->request(IVendorStorageNode::kReadRequest, badTag), -1);
    EXPECT_EQ(node->request(IVendorStorageNode::kWriteRequest, badTag), -1);

    Record unknownRequest = request(0x0F, {});
    EXPECT_EQ(node->request(0x40047603, unknownRequest), -1);

    Record neverWritten = request(0x10, {});
    EXPECT_EQ(node->request(IVendorStorageNode::kReadRequest, neverWritten), -1);

    Record tooLong = request(0x11, {});
    setVendorRecordU16(tooLong, IVendorStorageNode::kLengthOffset, 2041);
    EXPECT_EQ(node->request(IVendorStorageNode::kWriteRequest, tooLong), -1);
    EXPECT_EQ(fileSize(), CFileVendorStorageNode::kEntrySize);
}

TEST_F(CFileVendorStorageNodeTest, ATornLastEntryIsOverwritten)
{
    {
        auto node = openNode();
        Record item = request(0x0F, {1, 1});
        ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, item), 0);
    }
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string("\x10\x00\x05", 3);

    auto node = openNode();
    Record torn = request(0x10, {});
    EXPECT_EQ(node->request(IVendorStorageNode::kReadRequest, torn), -1);
    Record item = request(0x10, {5});
    ASSERT_EQ(node->request(IVendorStorageNode::kWriteRequest, item), 0);
    EXPECT_EQ(fileSize(), 2 * CFileVendorStorageNode::kEntrySize);
    Record back = request(0x10, {});
    ASSERT_EQ(node->request(IVendorStorageNode::kReadRequest, back), 0);
    EXPECT_EQ(back[8], 5);
}
